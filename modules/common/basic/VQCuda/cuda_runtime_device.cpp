// The CUDA run time, opened by name with dlopen. The kernel Cell
// (cell_kernel.cu) is device code that only a CUDA compiler builds; the
// module built with it launches it through the run time it links (the same
// library this opens), a build without one has no kernel to launch and
// says so, and the caller evaluates on the processor.

#include <dlfcn.h>

#include <mutex>

#include "cuda_device.h"

#ifdef KESTROLA_CUDA_KERNEL
extern "C" bool VQCudaLaunchCell(int32_t blocks, const CellArguments* arguments);
#endif

namespace {

using MallocPitchFn = int (*)(void**, size_t*, size_t, size_t);
using FreeFn = int (*)(void*);
using MemcpyFn = int (*)(void*, const void*, size_t, int);
using LastErrorFn = int (*)();
using ErrorStringFn = const char* (*)(int);
// Values of cudaMemcpy's direction argument, spelled out because no CUDA header is included here.
constexpr int kHostToDevice = 1, kDeviceToHost = 2;

// Errors come from two places: m_Error holds the texts set in this class, while a failed run time
// call leaves its code inside the library until TakeLastError asks for it.
class CCudaRuntimeDevice : public ICudaDevice {
public:
    CCudaRuntimeDevice() {
        // The first name that opens wins, so a numbered library is preferred to the plain name.
        // When none opens, the last assignment leaves the handle null.
        for (const char* name : {"libcudart.so.13", "libcudart.so.12", "libcudart.so.11.0", "libcudart.so"})
            if ((m_pLibrary = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
        // The function pointers then stay null, which is what makes Ready() false and every later
        // call fail without touching the library.
        if (!m_pLibrary) return;
        m_pMallocPitch = reinterpret_cast<MallocPitchFn>(dlsym(m_pLibrary, "cudaMallocPitch"));
        m_pFree = reinterpret_cast<FreeFn>(dlsym(m_pLibrary, "cudaFree"));
        m_pMemcpy = reinterpret_cast<MemcpyFn>(dlsym(m_pLibrary, "cudaMemcpy"));
        m_pLastError = reinterpret_cast<LastErrorFn>(dlsym(m_pLibrary, "cudaGetLastError"));
        m_pErrorString = reinterpret_cast<ErrorStringFn>(dlsym(m_pLibrary, "cudaGetErrorString"));
    }
    // All five functions are required: a library that lacks even one counts as no run time, so no
    // method calls through a null pointer.
    bool Ready() const { return m_pMallocPitch && m_pFree && m_pMemcpy && m_pLastError && m_pErrorString; }

    bool MallocPitch(void** area, size_t* pitch, size_t widthBytes, size_t height) override {
        if (!Ready()) {
            m_Error = "no CUDA run time (libcudart) on this machine";
            return false;
        }
        return m_pMallocPitch(area, pitch, widthBytes, height) == 0;
    }
    void Free(void* area) override {
        if (Ready() && area) m_pFree(area);
    }
    bool CopyToDevice(void* target, const void* source, size_t bytes) override {
        return Ready() && m_pMemcpy(target, source, bytes, kHostToDevice) == 0;
    }
    bool CopyToHost(void* target, const void* source, size_t bytes) override {
        return Ready() && m_pMemcpy(target, source, bytes, kDeviceToHost) == 0;
    }
#ifdef KESTROLA_CUDA_KERNEL
    bool Launch(int32_t blocks, const CellArguments& arguments) override {
        // Without a run time the kernel's launcher is not entered at all.
        return Ready() && VQCudaLaunchCell(blocks, &arguments);
    }
#else
    bool Launch(int32_t, const CellArguments&) override {
        // Allocation and copies may still have worked on a machine with the run time; this text is
        // what makes CudaPoint fail at its end instead of returning sums no kernel computed.
        m_Error = "the kernel Cell was not built (this module was built without a CUDA compiler)";
        return false;
    }
#endif
    std::string TakeLastError() override {
        std::string error;
        // The swap both hands the text over and clears it, so a later call does not report it
        // again.
        error.swap(m_Error);
        // A text set by this class goes first; the run time is asked only when there is none.
        // cudaGetLastError also resets the stored code, and 0 means success.
        if (error.empty() && Ready()) {
            const int code = m_pLastError();
            if (code != 0) error = m_pErrorString(code);
        }
        return error;
    }

private:
    void* m_pLibrary = nullptr;
    MallocPitchFn m_pMallocPitch = nullptr;
    FreeFn m_pFree = nullptr;
    MemcpyFn m_pMemcpy = nullptr;
    LastErrorFn m_pLastError = nullptr;
    ErrorStringFn m_pErrorString = nullptr;
    std::string m_Error;
};

}  // namespace

ICudaDevice& CudaRuntimeDevice() {
    // Built on the first call and only once, even with several threads calling, so the library
    // search is not repeated.
    static CCudaRuntimeDevice device;
    return device;
}
