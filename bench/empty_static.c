/* empty_static.c -- the floor of starting a process: a statically linked
   program that does nothing. */
int main(void) { return 0; }
