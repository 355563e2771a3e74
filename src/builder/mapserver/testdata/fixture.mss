// Every translator of the MapServer writer, on the features of land.geojson,
// roads.geojson and poi.geojson (the last turned into a shapefile).
@red: #ff0000;

Map { background-color: #ffffff; }

#land[kind='park'] {
  polygon-fill: #00ff00;
  line-width: 2;
  line-color: #000000;
}
#land[kind='building'] { building-fill: #808080; }
#land[kind='hatch'] { polygon-pattern-file: url("hatch.svg"); }

#roads[kind='main'] {
  line-width: 6;
  line-color: @red;
  line-opacity: 0.5;
  line-cap: round;
}
#roads[kind='minor'] {
  line-width: 2;
  line-color: #000000;
  line-dasharray: 4, 2;
  shield-file: url("shield.svg");
  shield-size: 10;
  shield-name: [ref];
  shield-face-name: "DejaVu Sans Book";
  marker-type: arrow;
  marker-fill: #0000ff;
  text-size: 10;
  text-name: [ref];
  text-face-name: "DejaVu Sans Book";
  ::icons { marker-file: url("blue.svg"); marker-width: 6; marker-opacity: 0.5; }
}

#poi[kind='sym'] { point-file: url("blue.svg"); }
#poi[kind='marker'] {
  marker-type: ellipse;
  marker-fill: @red;
  marker-opacity: 0.8;
  marker-transform: "scale(2)";
}
#poi[kind='label'] {
  text-size: 20;
  text-name: [name];
  text-fill: #000000;
  text-face-name: "DejaVu Sans Book";
  text-halo-fill: #fff;
  text-halo-radius: 1;
  text-allow-overlap: true;
}
