// cpu_info.h - what the benchmark programs print about the machine they ran
// on: the CPU's brand text with its family and model, and the kernel path
// the plug-in selects there.
#ifndef QUENLATRO_BENCH_CPU_INFO_H
#define QUENLATRO_BENCH_CPU_INFO_H

#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace bench {

// The rule of the plug-in's own selection (selectedKernelPath): the widest
// of these the CPU has.
inline const char *kernelPathName() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return "AVX-512";
    if (__builtin_cpu_supports("avx2")) return "AVX2";
    return "SSE2";
#else
    return "sequential";
#endif
}

// Family and model tell the core's generation where a virtual machine
// shortens the brand text.
inline std::string cpuModel() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned regs[12] = {};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    std::string brand;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) && eax >= 0x80000004u) {
        for (unsigned i = 0; i < 3; ++i)
            __get_cpuid(0x80000002u + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
        char text[49] = {};
        std::memcpy(text, regs, 48);
        brand = text;
        const size_t first = brand.find_first_not_of(' ');
        const size_t last = brand.find_last_not_of(' ');
        brand = first == std::string::npos ? std::string() : brand.substr(first, last - first + 1);
    }
    unsigned family = 0, model = 0;
    if (__get_cpuid(1u, &eax, &ebx, &ecx, &edx)) {
        family = (eax >> 8) & 0xf;
        model = (eax >> 4) & 0xf;
        if (family == 0xf) family += (eax >> 20) & 0xff;
        if (family >= 6) model |= ((eax >> 16) & 0xf) << 4;
    }
    return (brand.empty() ? std::string("unknown x86") : brand) + " (family " + std::to_string(family) +
           ", model " + std::to_string(model) + ")";
#else
    return "unknown";
#endif
}

}  // namespace bench

#endif  // QUENLATRO_BENCH_CPU_INFO_H
