@road: #0000ff;
@casing: #000000;

Map { background-color: #ffffff; }

#features[kind='park'] { polygon-fill: #ff0000; }

#features[kind='road'] {
  casing/line-width: 10;
  casing/line-color: @casing;
  line-width: 6;
  line-color: @road;
}

#features[kind='poi'] {
  point-file: url(../point.svg);
  point-allow-overlap: true;
}

#features[kind='marker'] {
  marker-fill: #ff00ff;
  marker-width: 16;
  marker-height: 16;
  marker-line-width: 0;
  marker-allow-overlap: true;
}

.major[type='motorway'] {
  [zoom<=4] { line-width: 4; line-color: #00aa00; }
  [zoom>=5] { line-width: 4; line-color: #ff8800; }
}
