/* Renders a tracker module to raw PCM with libopenmpt, the way the players' built-in sound library
 * does (no dither, 44100 Hz, interleaved stereo int16, native byte order), for a fixed number of
 * seconds. Built against Debian's libopenmpt and against each cross-built one, its outputs must be
 * byte-identical: the proof that every player carries the same replayer.
 *
 *   render_module MODULE OUTPUT SECONDS
 *
 * Plain C with stdio only, so the same file builds with gcc, MinGW and emcc. */
#include <libopenmpt/libopenmpt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

enum { kRate = 44100, kChunkFrames = 1024 };

static unsigned char* ReadWholeFile(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    size_t capacity = 1 << 16, used = 0;
    unsigned char* bytes = malloc(capacity);
    while (bytes != NULL) {
        used += fread(bytes + used, 1, capacity - used, file);
        if (used < capacity) break;
        unsigned char* grown = realloc(bytes, capacity * 2);
        if (grown == NULL) { free(bytes); bytes = NULL; break; }
        bytes = grown;
        capacity *= 2;
    }
    int failed = ferror(file);
    fclose(file);
    if (failed) { free(bytes); return NULL; }
    *size = used;
    return bytes;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: render_module MODULE OUTPUT SECONDS\n");
        return 2;
    }
    const long seconds = strtol(argv[3], NULL, 10);
    if (seconds <= 0 || seconds > 3600) {
        fprintf(stderr, "render_module: SECONDS must be 1 to 3600, not '%s'\n", argv[3]);
        return 2;
    }
    size_t size = 0;
    unsigned char* bytes = ReadWholeFile(argv[1], &size);
    if (bytes == NULL) {
        fprintf(stderr, "render_module: cannot read %s\n", argv[1]);
        return 1;
    }
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes, size, openmpt_log_func_silent, NULL, openmpt_error_func_ignore, NULL, NULL, NULL, NULL);
    free(bytes);
    if (module == NULL) {
        fprintf(stderr, "render_module: libopenmpt does not load %s\n", argv[1]);
        return 1;
    }
    openmpt_module_set_repeat_count(module, -1);
    if (!openmpt_module_ctl_set_integer(module, "dither", 0)) {
        fprintf(stderr, "render_module: libopenmpt refuses dither 0\n");
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        fprintf(stderr, "render_module: cannot write %s\n", argv[2]);
        return 1;
    }
    static int16_t chunk[kChunkFrames * 2];
    long left = seconds * kRate;
    while (left > 0) {
        const size_t want = left < kChunkFrames ? (size_t)left : kChunkFrames;
        const size_t got = openmpt_module_read_interleaved_stereo(module, kRate, want, chunk);
        if (got == 0) break;
        if (fwrite(chunk, 2 * sizeof chunk[0], got, out) != got) break;
        left -= (long)got;
    }
    openmpt_module_destroy(module);
    if (fclose(out) != 0 || left > 0) {
        fprintf(stderr, "render_module: %s is incomplete\n", argv[2]);
        return 1;
    }
    return 0;
}
