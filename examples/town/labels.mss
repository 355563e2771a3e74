@label: #333333;

#places {
  marker-type: ellipse;
  marker-fill: #d4553a;
  marker-line-color: #ffffff;
  marker-line-width: 1;
  marker-width: 8;
  marker-height: 8;
  [population > 1000] {
    marker-width: 12;
    marker-height: 12;
  }
  text-name: [name];
  text-face-name: 'DejaVu Sans Book';
  text-size: 11;
  text-fill: @label;
  text-halo-fill: fadeout(#ffffff, 30%);
  text-halo-radius: 1.5;
  text-dy: -10;
}

#roads::labels[zoom >= 13] {
  text-name: [name];
  text-face-name: 'DejaVu Sans Oblique';
  text-placement: line;
  text-size: 10;
  text-fill: #555555;
  [ref != ''] {
    shield-name: [ref];
    shield-face-name: 'DejaVu Sans Bold';
    shield-size: 9;
    shield-fill: #ffffff;
    shield-file: url('shield.svg');
    shield-placement: line;
    shield-spacing: 200;
  }
}
