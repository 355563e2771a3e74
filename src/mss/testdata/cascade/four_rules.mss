/* Four rules on one layer, each overlapping every other: each yields
   combined rules, and the combined rules yield more. */
#a[type='primary'] { line-width: 3; }
#a[bridge='yes'] { line-cap: butt; }
#a[zoom>=10] { line-color: red; }
#a[tunnel='yes'] { line-opacity: 0.5; }
