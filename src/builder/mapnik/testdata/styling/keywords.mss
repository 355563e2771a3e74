Map { background-color: #ffffff; }

/* Each keyword below is one Mapnik refuses for its attribute. */
#areas {
  comp-op: none;
  image-filters: none;
  [kind='park'] { polygon-fill: #ff0000; polygon-pattern-file: none; }
  [kind='road'] { line-width: 6; line-color: #0000ff; line-cap: none; line-join: bogus; }
}
#points[kind='marker'] {
  marker-type: none;
  marker-placement: none;
  marker-width: 20;
  marker-fill: #00ff00;
  marker-allow-overlap: true;
}
#points[kind='poi'] {
  marker-file: none;
  marker-width: 20;
  marker-fill: #ff00ff;
  marker-allow-overlap: true;
  point-file: none;
}
#points[kind='label'] {
  text-name: [name];
  text-size: 24;
  text-face-name: "DejaVu Sans Bold";
  text-fill: #000000;
  text-placement: none;
  text-transform: none;
  text-allow-overlap: true;
}
#points[kind='shield'] { shield-file: none; shield-name: [name]; shield-face-name: "DejaVu Sans Bold"; }
