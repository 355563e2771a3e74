#a.major::casing[zoom>=10] { line-width: 2; .minor { line-width: 1; } }
#a.minor { b/line-color: red; }
#b, #a.major { polygon-fill: blue; }
