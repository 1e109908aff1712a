// The host side of the MinGW test DLL: the library it imports, recording every call it reports.
#include <algorithm>

#include "platform/platform.hpp"
#include "tests/support/testdll_calls.hpp"

namespace {

std::vector<TestDllCall> calls;

// Called from the DLL's Windows x64 code.
__attribute__((ms_abi)) void TestHostRecord(int32_t call, const int64_t* args, int32_t count) {
    TestDllCall record{call, std::clamp(count, 0, 6), {}};
    for (int32_t i = 0; i < record.count; ++i) record.args[i] = args[i];
    calls.push_back(record);
}

}  // namespace

const char* TestDllPath() {
#ifdef INTRO_TESTDLL
    return INTRO_TESTDLL;
#else
    return nullptr;
#endif
}

void RegisterTestDllHost() {
    static const HostFunction functions[] = {
        {TESTDLL_HOST_FUNCTION, 1, reinterpret_cast<void*>(&TestHostRecord)},
    };
    RegisterHostLibrary(TESTDLL_HOST_LIBRARY, functions, 1);
    calls.clear();
}

std::vector<TestDllCall>& TestDllCalls() { return calls; }
