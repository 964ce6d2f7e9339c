/* Loads a small picture, reads it back and checks it: enough to prove the
 * installed header compiles as C and the installed library links and runs. */
#include <stdio.h>
#include <string.h>

#include <PixwellAPI.h>

int main(void) {
    /* 2 x 2 pixels, blue-green-red, rows 8 bytes apart. */
    const uint8_t pixels[16] = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0};
    uint8_t back[16] = {0};
    int32_t width = 0;
    int32_t height = 0;
    Pixwell* image = CreatePixwell();
    if (image == NULL) {
        fprintf(stderr, "consumer: CreatePixwell returned NULL\n");
        return 1;
    }
    SetBitmap(image, 2, 2, 8, 3, pixels);
    GetBitmapInfo(image, &width, &height);
    GetBitmap(image, NULL, NULL, 8, 3, back);
    DestroyPixwell(image);
    if (width != 2 || height != 2 || memcmp(back, pixels, sizeof back) != 0) {
        fprintf(stderr, "consumer: the picture did not come back (%d x %d)\n", (int)width,
                (int)height);
        return 1;
    }
    printf("consumer: ok\n");
    return 0;
}
