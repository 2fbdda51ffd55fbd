// Stands in for the game as Wine runs it: a 64-bit Windows program that asks
// Windows for the local application data folder, as the game does, and
// rewrites "file0" and "undertale.ini" in its UNDERTALE folder every few
// hundred milliseconds until it is killed. It goes on counting from the
// "file0" it finds there, so a test sees that the game read the slot swapped
// in, and it writes the folder it was started in to "started_in.txt". It
// stops by itself after ten minutes, so a test cut short leaves nothing
// running for long; with WINDOWS_GAME_SAVES it quits by itself after that many
// saves, with the code WINDOWS_GAME_EXIT_CODE (0 unless set).
// Built with mingw-w64, not with the launcher's compiler.
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

bool write_file(const std::wstring& path, const std::string& content) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == content.size();
}

std::string read_file(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    char buffer[256];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return ok ? std::string(buffer, got) : std::string();
}

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    PWSTR local = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) return 2;
    const std::wstring live = std::wstring(local) + L"\\UNDERTALE";
    CoTaskMemFree(local);
    CreateDirectoryW(live.c_str(), nullptr);

    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    write_file(live + L"\\started_in.txt", utf8(cwd));

    // "file0" holds the player's name, then the number of the save.
    const std::string file0 = read_file(live + L"\\file0");
    const std::size_t line = file0.find('\n');
    int save = line == std::string::npos ? 0 : std::atoi(file0.c_str() + line + 1);
    const char* saves_text = std::getenv("WINDOWS_GAME_SAVES");
    const int rounds = saves_text ? std::atoi(saves_text) : 2000;
    for (int round = 0; round < rounds; ++round) {
        ++save;
        write_file(live + L"\\undertale.ini",
                   "[General]\r\nName=\"Frisk\"\r\nLove=\"" + std::to_string(save % 20 + 1) +
                       ".000000\"\r\nTime=\"" + std::to_string(save * 30) +
                       ".000000\"\r\nRoom=\"68.000000\"\r\n");
        write_file(live + L"\\file0", "Frisk\n" + std::to_string(save) + "\n");
        Sleep(300);
    }
    const char* code_text = std::getenv("WINDOWS_GAME_EXIT_CODE");
    return code_text ? std::atoi(code_text) : 0;
}
