/* Nested selectors that narrow a numeric field, and two rules whose ranges
   on one field meet: every rule carries the declarations of the rules that
   cover it, and the narrowest rule comes first. */
#water[feature='natural_water'][way_pixels>3000] {
  text-name: [name];
  text-size: 10;
  [way_pixels>12000] { text-size: 12; }
  [way_pixels>48000] { text-size: 15; }
}
#lanes[lanes>1][lanes<4] {
  line-color: blue;
  [lanes=2] { line-dasharray: 4, 2; }
  [lanes!=3] { line-width: 2; }
}
#depth[depth<100] { line-opacity: 0.5; }
#depth[depth>=10] { line-width: 1; }
