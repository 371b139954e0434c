#include "OutputFile.h"

#include <filesystem>
#include <fstream>

bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error)
{
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            error = "cannot write \"" + temp + "\"";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot rename \"" + temp + "\" to \"" + path + "\": " + ec.message();
        return false;
    }
    return true;
}
