// Program entry: runs the intro over the container embedded in the executable's .kluv section.
#include <cstdint>

#include "driver/driver.hpp"

// Bounds of the embedded container, defined by the assembler file that includes it.
extern "C" const uint8_t kluv_container_start[];
extern "C" const uint8_t kluv_container_end[];

int main() {
    return RunIntro(kluv_container_start, static_cast<size_t>(kluv_container_end - kluv_container_start));
}
