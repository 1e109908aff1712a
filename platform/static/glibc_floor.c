/* Linked only into the self-contained Linux programs (cmake/static_deps.cmake), to keep the glibc
 * they ask for at 2.34, the version Debian 12's own start-up code needs.
 *
 * Two functions of newer glibc versions reach these programs from GCC's static libraries; a
 * definition inside the program wins over the C library's, so the program's dynamic symbols never
 * name them:
 *
 * GCC 12's unwinder, which -static-libgcc copies into the program from libgcc_eh.a, looks up a
 * frame's unwind tables with _dl_find_object, new in glibc 2.35. This one answers from
 * dl_iterate_phdr (glibc 2.2.5), walking the loaded objects' program headers as
 * the unwinder itself did before glibc 2.35. The unwinder reads only the map range and the
 * PT_GNU_EH_FRAME address (x86-64's struct has no data base).
 *
 * libstdc++'s std::random_device, which its exception classes pull into every program, calls
 * arc4random, new in glibc 2.36. This one reads the kernel's generator through getrandom
 * (glibc 2.25), or /dev/urandom on a kernel without it, and like glibc's own ends the program
 * when neither answers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stddef.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

struct FindContext {
    uintptr_t pc;
    struct dl_find_object* result;
    int found;
};

static int VisitObject(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    struct FindContext* context = data;
    uintptr_t start = UINTPTR_MAX, end = 0;
    const void* ehFrame = NULL;
    int contains = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* header = &info->dlpi_phdr[i];
        const uintptr_t begin = info->dlpi_addr + header->p_vaddr;
        if (header->p_type == PT_LOAD) {
            if (begin < start) start = begin;
            if (begin + header->p_memsz > end) end = begin + header->p_memsz;
            if (context->pc >= begin && context->pc - begin < header->p_memsz) contains = 1;
        } else if (header->p_type == PT_GNU_EH_FRAME) {
            ehFrame = (const void*)begin;
        }
    }
    if (!contains) return 0;
    context->result->dlfo_flags = 0;
    context->result->dlfo_map_start = (void*)start;
    context->result->dlfo_map_end = (void*)end;
    context->result->dlfo_link_map = NULL;
    context->result->dlfo_eh_frame = (void*)ehFrame;
    context->found = 1;
    return 1;
}

int _dl_find_object(void* pc, struct dl_find_object* result) {
    struct FindContext context = {(uintptr_t)pc, result, 0};
    dl_iterate_phdr(VisitObject, &context);
    return context.found ? 0 : -1;
}

static int ReadUrandom(unsigned char* bytes, size_t size) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n > 0) {
            got += (size_t)n;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return got == size;
}

uint32_t arc4random(void) {
    uint32_t value;
    unsigned char* bytes = (unsigned char*)&value;
    size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
        if (n > 0) {
            got += (size_t)n;
        } else if (n < 0 && errno != EINTR) {
            if (!ReadUrandom(bytes + got, sizeof value - got)) abort();
            got = sizeof value;
        }
    }
    return value;
}
