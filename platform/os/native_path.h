#pragma once
// Native paths: the bytes the system gives and takes for a file's name, a
// command line's argument or an environment value that names a file.
//
// Most are UTF-8, but a name may hold any byte but '/' and NUL (a Latin-1
// name from an older system or an archive). FromNativePath reads the UTF-8
// sequences as their characters and each byte that is not part of a valid
// sequence as the lone unit U+DC80 + byte, which no UTF-8 text gives;
// ToNativePath writes each such unit back as its byte. Every name the system
// gives is so kept byte for byte, and two names that differ only in such
// bytes stay two. String::FromUtf8Lossy and ToUtf8Lossy stay the forms for
// display, where such a byte shows as U+FFFD.
//
// Thread: any thread.

#include <string>
#include <string_view>

#include "platform/os/ov_string.h"

namespace ov {

String FromNativePath(std::string_view bytes);

// The way back: UTF-8 with each lone U+DC80..U+DCFF as its byte. A text that
// no native path gives (another unpaired surrogate, or escaped bytes that
// would read back as a UTF-8 character: a second spelling of another name)
// gives false, *bad_index (when given) and out untouched.
bool ToNativePath(const String& text, std::string* out, int* bad_index = nullptr);

// ToNativePath for a call of the system, with the last error set on
// failure: kErrorPathNotFound for an empty path, kErrorInvalidName for one
// that no native name gives or that holds a NUL.
bool NativePath(const String& path, std::string* native);

}  // namespace ov
