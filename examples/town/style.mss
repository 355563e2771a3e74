@land: #f2efe9;
@water: #9fc4e7;
@park: #c8e6a0;

Map {
  background-color: @land;
}

#water.area {
  [kind = 'lake'] {
    polygon-fill: @water;
    line-color: darken(@water, 20%);
    line-width: 1;
  }
  [kind = 'park'] {
    polygon-fill: @park;
    polygon-opacity: 0.8;
  }
}
