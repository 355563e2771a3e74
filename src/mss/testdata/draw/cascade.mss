// One square per layer, each drawn in the colour the sheet means for it.
Map { background-color: #ffffff; }

// An equality inside another inequality on the same text field: red.
#neq[type != 'b'] { polygon-fill: #0000ff; [type = 'a'] { polygon-fill: #ff0000; } }

// The layer has class x; its own rule is more specific than the class's:
// green, with the layer's line width.
.x { line-width: 1; line-color: #000000; }
#cls { line-width: 2; polygon-fill: #00ff00; }

// A named attachment written before the default one lies underneath:
// magenta over yellow.
#att::under { polygon-fill: #ffff00; }
#att { polygon-fill: #ff00ff; }

// A nested block repeating its parent's condition overrides the parent's
// later declaration: cyan.
#nest[type = 'a'][zoom >= 2], #nest[type = 'b'][zoom >= 1] {
  polygon-gamma: 1; [type = 'a'] { polygon-fill: #00ffff; } polygon-fill: #0000ff; }
