// libcurl, loaded the first time a board is used rather than linked: it
// brings some thirty libraries of its own (TLS, HTTP/2, Kerberos, LDAP...),
// and every start of the game, every headless run and test among them, paid
// about 10 ms for loading them although a player who sets no board never
// uses one of them.
#pragma once

#include <curl/curl.h>

struct CurlLibrary {
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
    void (*easyCleanup)(CURL*);
    char* (*easyEscape)(CURL*, const char*, int);
    void (*free)(void*);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

// The library, loaded and initialised once (call it before starting a
// thread that uses it); nullptr when libcurl is not installed.
const CurlLibrary* CurlLibraryLoaded();
