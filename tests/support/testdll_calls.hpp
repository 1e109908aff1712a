/* The calls the MinGW test DLL (tests/payload/fixtures/testdll.c, built into the build folder as
 * testdll.dll) reports to its host. Shared by the DLL's C source and the C++ tests.
 *
 * The DLL imports one function, TESTDLL_HOST_FUNCTION from TESTDLL_HOST_LIBRARY, and calls it
 * from DllMain and from each of its exports with the call's id and its arguments widened to 64
 * bits, in argument order. Tests register that host library with RegisterTestDllHost() before
 * loading the DLL (else the load fails: the import cannot be bound) and read TestDllCalls().
 *
 *   call id                      export                        args
 *   kTestDllMain                 DllMain (entry point)         instance, reason (1 attach, 0 detach), reserved
 *   kTestDllInit                 "_FSOUND_Init@12"             mixRate, maxSoftwareChannels, flags
 *   kTestDllClose                "_FSOUND_Close@0"             (none)
 *   kTestDllSetMasterVolume      "_FMUSIC_SetMasterVolume@8"   song, volume
 *   kTestDllFreeSong             "_FMUSIC_FreeSong@4"          song
 *   kTestDllLoadSongEx           "_FMUSIC_LoadSongEx@24"       data, offset, length, mode, sampleList, sampleListCount
 *   kTestDllPlaySong             "_FMUSIC_PlaySong@4"          song
 *
 * Results: FSOUND_Init 1; LoadSongEx the address of the DLL's one song (inside the mapped image)
 * when data is not null and length > 0, else null; SetMasterVolume, FreeSong and PlaySong 1 for
 * that song, else 0. The extra export "TestDll_RelocationsHold" returns 1 when every pointer of
 * the DLL's relocated data table points where it should in the mapped image. Every export uses
 * the Windows x64 convention (__attribute__((ms_abi))).
 */
#ifndef TESTS_SUPPORT_TESTDLL_CALLS_HPP
#define TESTS_SUPPORT_TESTDLL_CALLS_HPP

#define TESTDLL_HOST_LIBRARY "testhost.dll"
#define TESTDLL_HOST_FUNCTION "TestHostRecord"

enum TestDllCallId {
    kTestDllMain = 0,
    kTestDllInit = 1,
    kTestDllClose = 2,
    kTestDllSetMasterVolume = 3,
    kTestDllFreeSong = 4,
    kTestDllLoadSongEx = 5,
    kTestDllPlaySong = 6
};

#ifdef __cplusplus
#include <cstdint>
#include <vector>

struct TestDllCall {
    int32_t call;        // a TestDllCallId
    int32_t count;       // arguments reported
    int64_t args[6];
};

// The DLL's path in the build folder, or null when no MinGW compiler built it (tests then skip).
const char* TestDllPath();
// Registers TESTDLL_HOST_LIBRARY with the recorder in the platform's library registry and empties
// the record.
void RegisterTestDllHost();
// Every call reported since the last RegisterTestDllHost(), in order.
std::vector<TestDllCall>& TestDllCalls();
#endif

#endif
