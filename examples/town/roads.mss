@road: #ffffff;
@casing: #b0a89c;

#roads {
  ::casing {
    line-color: @casing;
    line-width: 5;
    line-cap: round;
    [type = 'primary'] { line-width: 8; }
  }
  ::fill {
    line-color: @road;
    line-width: 3;
    line-cap: round;
    [type = 'primary'] {
      line-color: #f9d27a;
      line-width: 6;
    }
    [type = 'residential'][zoom < 12] {
      line-width: 0;
    }
  }
}
