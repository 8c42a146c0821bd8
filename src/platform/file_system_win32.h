// Windows details of the file system: the table of system calls it makes.
// Every call goes through this table, whose defaults are the real calls; a
// test overrides entries to fail the k-th call with a chosen error code
// (SetLastError and a failure result) or to move fewer bytes than asked, so
// that the real backend's code is what the test exercises.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/file_system.h"

namespace kov {

struct Win32Calls {
  std::function<int(UINT code_page, DWORD flags, LPCCH text, int length, LPWSTR out,
                    int out_length)>
      MultiByteToWideChar = ::MultiByteToWideChar;
  std::function<HANDLE(LPCWSTR pattern, LPWIN32_FIND_DATAW entry)> FindFirstFileW =
      ::FindFirstFileW;
  std::function<BOOL(HANDLE search, LPWIN32_FIND_DATAW entry)> FindNextFileW = ::FindNextFileW;
  std::function<BOOL(HANDLE search)> FindClose = ::FindClose;
  std::function<DWORD(LPCWSTR name)> GetFileAttributesW = ::GetFileAttributesW;
  std::function<HANDLE(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD flags, HANDLE model)>
      CreateFileW = ::CreateFileW;
  std::function<BOOL(HANDLE file, LPVOID buffer, DWORD length, LPDWORD moved, LPOVERLAPPED at)>
      ReadFile = ::ReadFile;
  std::function<BOOL(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD moved, LPOVERLAPPED at)>
      WriteFile = ::WriteFile;
  std::function<BOOL(HANDLE file, PLARGE_INTEGER size)> GetFileSizeEx = ::GetFileSizeEx;
  std::function<DWORD(HANDLE file)> GetFileType = ::GetFileType;
  std::function<BOOL(HANDLE file)> FlushFileBuffers = ::FlushFileBuffers;
  std::function<BOOL(HANDLE handle)> CloseHandle = ::CloseHandle;
  std::function<DWORD()> GetLastError = ::GetLastError;
};

// The file system over these calls (make_system_file_system() uses the
// defaults).
std::unique_ptr<FileSystem> make_win32_file_system(Win32Calls calls);

}  // namespace kov
