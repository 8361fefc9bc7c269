/*
 * Opens libcurl at run time and fills a process-wide table of function pointers for callers to use
 * in place of linked symbols.
 */
#include "port/board_client/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace {

template <typename F>
bool Find(void* handle, const char* name, F& function) {
    // F is deduced from the pointer passed in, so that declaration must match curl's real
    // signature.
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

bool Load(CurlLibrary& c) {
    // The soname of the ABI the headers describe; never unloaded, since
    // curl keeps global state for the life of the process.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    CURLcode (*globalInit)(long) = nullptr;
    // Stops at the first missing symbol, leaving the later pointers null.
    const bool all = Find(handle, "curl_global_init", globalInit) &&
                     Find(handle, "curl_easy_init", c.easyInit) &&
                     Find(handle, "curl_easy_setopt", c.easySetopt) &&
                     Find(handle, "curl_easy_perform", c.easyPerform) &&
                     Find(handle, "curl_easy_getinfo", c.easyGetinfo) &&
                     Find(handle, "curl_easy_strerror", c.easyStrerror) &&
                     Find(handle, "curl_easy_cleanup", c.easyCleanup) &&
                     Find(handle, "curl_easy_escape", c.easyEscape) &&
                     Find(handle, "curl_free", c.free) &&
                     Find(handle, "curl_slist_append", c.slistAppend) &&
                     Find(handle, "curl_slist_free_all", c.slistFreeAll);
    // Testing all first keeps globalInit from being called while null.
    return all && globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

}  // namespace

const CurlLibrary* CurlLibraryLoaded() {
    static CurlLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    // Concurrent first callers wait here until Load returns; a failure also uses up the flag, so
    // later calls get nullptr without another try.
    std::call_once(once, [] { loaded = Load(library); });
    return loaded ? &library : nullptr;
}
