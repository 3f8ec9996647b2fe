/*
 * Prints a picture file's width (low 16 bits) and height (high 16 bits) as VXGetDimensions packs
 * them.
 */
#include <stdio.h>
#include <velbix.h>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int32_t packed = VXGetDimensions(argv[1], NULL);
  if (packed == VX_FAILED) return 1;
  printf("%d %d\n", packed & 0xFFFF, (packed >> 16) & 0xFFFF);
  return 0;
}
