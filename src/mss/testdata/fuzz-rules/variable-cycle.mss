@a: @b;
@b: @c + 1;
@c: @a;
#x { line-width: @a; }
