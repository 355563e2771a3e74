@casing: #444;

#roads {
  [highway='motorway'] {
    line-width: 2;
    [zoom>=12] { line-width: 4; }
    ::casing {
      line-color: @casing;
      line-width: 3;
      [zoom>=12] { line-width: 6; }
    }
  }
  [lanes>1][lanes<4] {
    line-color: blue;
    [oneway='yes'] { line-dasharray: 4, 2; }
  }
  .major { line-width: 5; }
}
