// On Windows, the sound SDL 1.2 hands to DirectSound or waveOut is heard later than the
// device's own buffer tells: the audio engine's stream latency follows, and under wine
// DirectSound's mixer keeps three of the engine's periods mixed ahead before it. The engine's
// figures are asked for once at start-up.
#include "demo/democlock.h"

#ifdef _WIN32

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initguid.h>
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <thread>

namespace {

template <typename T> void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The default output's period and the latency of a shared stream on it, in ms.
bool engineFigures(double* periodMs, double* latencyMs) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    WAVEFORMATEX* format = nullptr;
    REFERENCE_TIME period = 0, least = 0, latency = 0; // 100 ns units
    const bool ok =
        SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                   __uuidof(IMMDeviceEnumerator), (void**)&devices)) &&
        SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)) &&
        SUCCEEDED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&client)) &&
        SUCCEEDED(client->GetDevicePeriod(&period, &least)) &&
        SUCCEEDED(client->GetMixFormat(&format)) &&
        SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, format, nullptr)) &&
        SUCCEEDED(client->GetStreamLatency(&latency));
    if (format) CoTaskMemFree(format);
    release(client);
    release(device);
    release(devices);
    if (SUCCEEDED(com)) CoUninitialize();
    *periodMs = (double)period / 1e4;
    *latencyMs = (double)latency / 1e4;
    return ok;
}

// Wine's DirectSound mixes this many of the engine's periods ahead into the engine's buffer.
const int kWineMixedPeriods = 3;

bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

double demoClockOutputLatencyMs(const char* driver, char* how, int howSize) {
    double periodMs = 0, latencyMs = 0;
    bool ok = false;
    // COM on a thread of its own, whatever the main thread's apartment is.
    std::thread ask([&] { ok = engineFigures(&periodMs, &latencyMs); });
    ask.join();
    if (!ok) {
        snprintf(how, (size_t)howSize, "no audio engine figures");
        return 0;
    }
    double ms = latencyMs;
    if (driver && strcmp(driver, "dsound") == 0 && underWine()) {
        ms += kWineMixedPeriods * periodMs;
        snprintf(how, (size_t)howSize, "audio engine %.1f ms, wine's DirectSound %d x %.1f ms",
                 latencyMs, kWineMixedPeriods, periodMs);
    } else {
        snprintf(how, (size_t)howSize, "audio engine %.1f ms", latencyMs);
    }
    return ms;
}

#else

double demoClockOutputLatencyMs(const char*, char* how, int howSize) {
    if (howSize > 0) how[0] = '\0';
    return 0;
}

#endif
