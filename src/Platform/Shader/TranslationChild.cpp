#include "Platform/Shader/TranslationChild.h"

#include "Platform/AtomicFile.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace Platform::Shader::Detail {

namespace {

class Writer
{
public:
    void U32(std::uint32_t v) { m_Bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void U8(std::uint8_t v) { m_Bytes.push_back(static_cast<char>(v)); }
    void F32(float v) { m_Bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void Str(const std::string& s)
    {
        U32(static_cast<std::uint32_t>(s.size()));
        m_Bytes += s;
    }
    std::string Take() { return std::move(m_Bytes); }

private:
    std::string m_Bytes;
};

class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_Bytes(bytes) {}
    bool Ok() const { return m_Ok; }
    bool AtEnd() const { return m_Pos == m_Bytes.size(); }

    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        Raw(&v, sizeof v);
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint8_t U8()
    {
        std::uint8_t v = 0;
        Raw(&v, 1);
        return v;
    }
    float F32()
    {
        float v = 0;
        Raw(&v, sizeof v);
        return v;
    }
    std::string Str()
    {
        const std::uint32_t size = U32();
        if (!m_Ok || size > m_Bytes.size() - m_Pos) {
            m_Ok = false;
            return {};
        }
        std::string s(m_Bytes.substr(m_Pos, size));
        m_Pos += size;
        return s;
    }
    // A count of items of at least minBytes each that the rest can hold.
    std::uint32_t Count(std::size_t minBytes)
    {
        const std::uint32_t n = U32();
        if (!m_Ok || n > (m_Bytes.size() - m_Pos) / minBytes)
            m_Ok = false;
        return m_Ok ? n : 0;
    }

private:
    void Raw(void* out, std::size_t size)
    {
        if (!m_Ok || size > m_Bytes.size() - m_Pos) {
            m_Ok = false;
            return;
        }
        std::memcpy(out, m_Bytes.data() + m_Pos, size);
        m_Pos += size;
    }

    std::string_view m_Bytes;
    std::size_t m_Pos = 0;
    bool m_Ok = true;
};

void WriteItems(Writer& w, const std::vector<ShaderInterfaceItem>& items)
{
    w.U32(static_cast<std::uint32_t>(items.size()));
    for (const ShaderInterfaceItem& item : items) {
        w.U8(static_cast<std::uint8_t>(item.semantic.usage));
        w.U8(item.semantic.index);
        w.Str(item.glslName);
        w.I32(item.location);
        w.U8(static_cast<std::uint8_t>(item.builtin));
        w.U8(item.components);
    }
}

void ReadItems(Reader& r, std::vector<ShaderInterfaceItem>& items)
{
    items.resize(r.Count(12));
    for (ShaderInterfaceItem& item : items) {
        item.semantic.usage = static_cast<SemanticUsage>(r.U8());
        item.semantic.index = r.U8();
        item.glslName = r.Str();
        item.location = r.I32();
        item.builtin = static_cast<ShaderBuiltin>(r.U8());
        item.components = r.U8();
    }
}

ShaderTranslation Failed(const std::string& name, const std::string& what)
{
    ShaderTranslation result;
    result.messages = name + "(1,1): error: " + what + "\n";
    return result;
}

// Set by sanitizer run-times: what they run before ending a process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// The child is disposable: a fault in it must not run the program's crash
// handler (a crash record, a restart) or a fuzzer's, only end it.
void LeaveFaultsToTheSystem()
{
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        std::signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(nullptr);
}

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

std::string EncodeTranslation(const ShaderTranslation& t)
{
    Writer w;
    w.U8(t.ok ? 1 : 0);
    w.Str(t.glsl);
    w.Str(t.messages);
    const ShaderReflection& r = t.reflection;
    w.U8(static_cast<std::uint8_t>(r.stage));
    w.U8(r.majorVersion);
    w.U8(r.minorVersion);
    w.U32(static_cast<std::uint32_t>(r.constants.size()));
    for (const ShaderConstant& c : r.constants) {
        w.Str(c.name);
        w.U8(static_cast<std::uint8_t>(c.registerSet));
        w.U32(c.registerIndex);
        w.U32(c.registerCount);
        w.U8(static_cast<std::uint8_t>(c.constantClass));
        w.U8(static_cast<std::uint8_t>(c.type));
        w.U32(c.rows);
        w.U32(c.columns);
        w.U32(c.elements);
        w.U32(c.structMembers);
        w.U8(c.explicitRegister ? 1 : 0);
        w.U32(static_cast<std::uint32_t>(c.defaultValue.size()));
        for (float v : c.defaultValue)
            w.F32(v);
    }
    w.U32(static_cast<std::uint32_t>(r.samplers.size()));
    for (const ShaderSampler& s : r.samplers) {
        w.Str(s.name);
        w.U32(s.registerIndex);
        w.U8(static_cast<std::uint8_t>(s.type));
        w.U8(s.explicitRegister ? 1 : 0);
        w.Str(s.glslName);
        w.I32(s.textureUnit);
    }
    WriteItems(w, r.inputs);
    WriteItems(w, r.outputs);
    return w.Take();
}

bool DecodeTranslation(std::string_view bytes, ShaderTranslation* out)
{
    Reader r(bytes);
    ShaderTranslation t;
    t.ok = r.U8() != 0;
    t.glsl = r.Str();
    t.messages = r.Str();
    ShaderReflection& ref = t.reflection;
    ref.stage = static_cast<ShaderStage>(r.U8());
    ref.majorVersion = r.U8();
    ref.minorVersion = r.U8();
    ref.constants.resize(r.Count(35));
    for (ShaderConstant& c : ref.constants) {
        c.name = r.Str();
        c.registerSet = static_cast<RegisterSet>(r.U8());
        c.registerIndex = r.U32();
        c.registerCount = r.U32();
        c.constantClass = static_cast<ConstantClass>(r.U8());
        c.type = static_cast<ConstantType>(r.U8());
        c.rows = r.U32();
        c.columns = r.U32();
        c.elements = r.U32();
        c.structMembers = r.U32();
        c.explicitRegister = r.U8() != 0;
        c.defaultValue.resize(r.Count(sizeof(float)));
        for (float& v : c.defaultValue)
            v = r.F32();
    }
    ref.samplers.resize(r.Count(18));
    for (ShaderSampler& s : ref.samplers) {
        s.name = r.Str();
        s.registerIndex = r.U32();
        s.type = static_cast<ConstantType>(r.U8());
        s.explicitRegister = r.U8() != 0;
        s.glslName = r.Str();
        s.textureUnit = r.I32();
    }
    ReadItems(r, ref.inputs);
    ReadItems(r, ref.outputs);
    if (!r.Ok() || !r.AtEnd())
        return false;
    *out = std::move(t);
    return true;
}

ShaderTranslation TranslateInChild(const std::function<ShaderTranslation(std::vector<IncludeCall>&)>& translate,
                                   std::vector<IncludeCall>* includes, const std::string& name, int timeoutSeconds)
{
    includes->clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return translate(*includes);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return translate(*includes);
    }
    if (child == 0) {
        close(fds[0]);
        LeaveFaultsToTheSystem();
        std::vector<IncludeCall> calls;
        const std::string translation = EncodeTranslation(translate(calls));
        Writer w;
        w.Str(translation);
        w.U32(static_cast<std::uint32_t>(calls.size()));
        for (const IncludeCall& call : calls) {
            w.Str(call.first);
            w.U8(call.second ? 1 : 0);
        }
        const bool sent = Platform::WriteAll(fds[1], w.Take());
        // No destructors, no exit handlers: they belong to the parent.
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);

    std::string bytes;
    bool timedOut = false;
    const double deadline = Now() + timeoutSeconds;
    for (;;) {
        const double left = deadline - Now();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (timedOut)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (timedOut)
        return Failed(name, "the shader compiler did not finish within " + std::to_string(timeoutSeconds) + " s");
    if (WIFSIGNALED(status))
        return Failed(name, "the shader compiler stopped on this text (signal " + std::to_string(WTERMSIG(status)) + ")");
    Reader r(bytes);
    const std::string translation = r.Str();
    std::vector<IncludeCall> calls(r.Count(5));
    for (IncludeCall& call : calls) {
        call.first = r.Str();
        call.second = r.U8() != 0;
    }
    ShaderTranslation result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !r.Ok() || !r.AtEnd()
        || !DecodeTranslation(translation, &result))
        return Failed(name, "the shader compiler's result did not come back");
    *includes = std::move(calls);
    return result;
}

} // namespace Platform::Shader::Detail
