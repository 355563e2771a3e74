#a[x>1] { line-width: 1; }
#a[x>2] { line-width: 2; }
#a[x>3] { line-width: 3; }
#a[x>4] { line-width: 4; }
#a[x>5] { line-width: 5; }
#a[x>6] { line-width: 6; }
#a[y<1] { line-color: red; }
#a[y<2] { line-color: red; }
#a[y<3] { line-color: red; }
#a[y<4] { line-color: red; }
#a[y<5] { line-color: red; }
#a[y<6] { line-color: red; }

