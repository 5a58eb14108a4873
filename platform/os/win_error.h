/*
 * Names the result codes as unsigned 32-bit constants, which calls return directly or hand back
 * through an error parameter.
 */
#pragma once
// The Windows error codes the stand-ins answer with, by their documented values.

#include <cstdint>

namespace os {

using WinError = uint32_t;

// Must stay 0, because callers test a WinError as a condition and take a nonzero value as failure.
inline constexpr WinError kErrorSuccess = 0;
inline constexpr WinError kErrorFileNotFound = 2;
inline constexpr WinError kErrorAccessDenied = 5;
inline constexpr WinError kErrorInvalidParameter = 87;
inline constexpr WinError kErrorInvalidName = 123;
inline constexpr WinError kErrorBadArguments = 160;
inline constexpr WinError kErrorServiceDatabaseLocked = 1055;
inline constexpr WinError kErrorServiceAlreadyRunning = 1056;
inline constexpr WinError kErrorServiceDoesNotExist = 1060;
inline constexpr WinError kErrorServiceCannotAcceptControl = 1061;
inline constexpr WinError kErrorServiceNotActive = 1062;
inline constexpr WinError kErrorDatabaseDoesNotExist = 1065;
// Also the answer for an open handle whose record has gone.
inline constexpr WinError kErrorServiceMarkedForDelete = 1072;
inline constexpr WinError kErrorServiceExists = 1073;
inline constexpr WinError kErrorFileCorrupt = 1392;
inline constexpr WinError kErrorTimeout = 1460;

} // namespace os
