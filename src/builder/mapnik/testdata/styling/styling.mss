Map { background-color: #ffffff; }

/* Drawn at zoom 4: only the layer whose project limits allow it shows. */
#inside[kind='park'] { polygon-fill: #ff0000; }
#above[kind='park'] { polygon-fill: #00ff00; }
#below[kind='park'] { polygon-fill: #0000ff; }

/* A face list made of a list variable. */
@book: "DejaVu Sans Book", "DejaVu Sans Mono Book";
@bold: "DejaVu Sans Bold", @book;
#labels[kind='label'] {
  text-name: [name];
  text-face-name: @bold;
  text-size: 24;
  text-fill: #000000;
  text-allow-overlap: true;
}

/* Styled by class only: their layers' ids are empty or blank-edged. */
.edge[kind='road'] { line-width: 6; line-color: #0000ff; }

/* An escape written by the author keeps its meaning: two lines. */
#labels[kind='shield'] {
  text-name: [name] + "\n" + [name];
  text-face-name: "DejaVu Sans Bold";
  text-size: 20;
  text-fill: #000000;
  text-allow-overlap: true;
}
