/* A C host that links the library at build time (the import library on
 * Windows): the public header must compile as C and its declarations must
 * bind to the exports. */
#include <stdio.h>
#include <string.h>

#include "PixwellAPI.h"

int main(void) {
    const uint8_t pixels[2 * 6] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    uint8_t back[2 * 6] = {0};
    int32_t width = 0, height = 0;
    Pixwell* image = CreatePixwell();
    if (image == NULL) {
        return 1;
    }
    if (SetBitmap(image, 2, 2, 6, 3, pixels) != 0 ||
        GetBitmap(image, &width, &height, 6, 3, back) != 0 || width != 2 || height != 2 ||
        memcmp(back, pixels, sizeof pixels) != 0) {
        fprintf(stderr, "round trip through the linked library failed\n");
        DestroyPixwell(image);
        return 1;
    }
    DestroyPixwell(image);
    printf("linked host: ok\n");
    return 0;
}
