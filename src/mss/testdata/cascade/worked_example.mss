#roads {
  line-color: black;
  line-width: 1;
}
#roads[type='primary'] {
  line-width: 3;
}
#roads[zoom>=10] {
  line-color: red;
}
