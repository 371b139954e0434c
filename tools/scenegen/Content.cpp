#include "Content.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace SceneGen {

CContent::CContent(std::uint32_t seed) : m_Seed(seed)
{
}

std::uint32_t CContent::SeedFor(const std::string& topic) const
{
    std::uint64_t h = 1469598103934665603ull;
    for (char c : topic)
        h = (h ^ std::uint8_t(c)) * 1099511628211ull;
    return std::uint32_t(Mix64(h ^ (std::uint64_t(m_Seed) << 32)) >> 32);
}

CRandom CContent::Random(const std::string& topic) const
{
    return CRandom(SeedFor(topic));
}

void CContent::AddTexture(const std::string& name, CCanvas canvas, int jpegQuality)
{
    if (!m_TextureNames.insert(name).second)
        return;
    bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    m_Writer.AddImage(name, png ? EncodePng(canvas) : EncodeJpeg(canvas, jpegQuality));
    if (m_KeepPictures)
        m_Pictures[name] = std::make_shared<CCanvas>(std::move(canvas));
}

void CContent::AddTextureBytes(const std::string& name, std::string bytes)
{
    if (m_TextureNames.insert(name).second)
        m_Writer.AddImage(name, std::move(bytes));
}

const CCanvas* CContent::Picture(const std::string& name) const
{
    auto it = m_Pictures.find(name);
    return it == m_Pictures.end() ? nullptr : it->second.get();
}

void CContent::AddFile(const std::string& name, std::string bytes)
{
    for (const auto& f : m_Files)
        if (f.first == name)
            throw std::logic_error("file made twice: " + name);
    m_Files.emplace_back(name, std::move(bytes));
}

const MaterialInfo* CContent::Material(const std::string& name) const
{
    auto it = m_Materials.find(name);
    return it == m_Materials.end() ? nullptr : &it->second;
}

void CContent::ClaimName(const std::string& name)
{
    if (!m_Names.insert(name).second)
        throw std::logic_error("object name used twice: " + name);
}

ScenePack::GeomObject& CContent::AddObject(const std::string& name, const CMeshBuilder& builder, const Matrix& local,
                                           const std::string& parent, bool hidden, bool weld)
{
    ClaimName(name);
    for (const CMeshBuilder::Part& p : builder.Parts())
        if (!HasMaterial(p.material))
            throw std::logic_error("object " + name + " uses unknown material " + p.material);
    CMeshBuilder welded = builder;
    if (weld)
        welded.Weld();
    ScenePack::GeomObject& object = m_Writer.AddGeomObject(name, local, parent);
    welded.Emit(m_Writer, object);
    m_ObjectIndex[name] = m_Objects.size();
    m_Objects.push_back(ObjectRecord{name, parent, local, welded.Parts(), hidden});
    return object;
}

void CContent::AddRecordOnly(const ObjectRecord& record)
{
    m_ObjectIndex[record.name] = m_Objects.size();
    m_Objects.push_back(record);
}

const ObjectRecord* CContent::FindObject(const std::string& name) const
{
    auto it = m_ObjectIndex.find(name);
    return it == m_ObjectIndex.end() ? nullptr : &m_Objects[it->second];
}

bool CContent::Occupied(float x, float y, float margin) const
{
    for (const Footprint& f : footprints) {
        float dx = x - f.centre.x, dy = y - f.centre.y;
        float c = std::cos(f.yaw), s = std::sin(f.yaw);
        float lx = dx * c + dy * s, ly = -dx * s + dy * c;
        if (std::fabs(lx) < f.halfX + margin && std::fabs(ly) < f.halfY + margin)
            return true;
    }
    return false;
}

void CContent::ForEachLitPane(const std::function<void(const V3& centre, const V3& out)>& fn) const
{
    for (const ObjectRecord& o : m_Objects) {
        if (o.name.rfind("W_glow", 0) != 0)
            continue;
        Matrix world = WorldOf(o.name);
        for (const CMeshBuilder::Part& part : o.parts)
            for (std::size_t i = 0; i + 5 < part.indices.size(); i += 6) {
                const Vertex& a = part.vertices[part.indices[i]];
                const Vertex& c = part.vertices[part.indices[i + 2]];
                V3 centre = TransformPoint(world, (a.p + c.p) * 0.5f) * (1.0f / kM);
                V3 out = Normalize(TransformDir(world, a.n));
                if (std::fabs(out.z) > 0.5f)
                    continue;
                fn(centre, out);
            }
    }
}

Matrix CContent::WorldOf(const std::string& name) const
{
    const ObjectRecord* o = FindObject(name);
    if (!o)
        return ScenePackWriter::Identity();
    if (o->parent.empty())
        return o->local;
    return Mul(o->local, WorldOf(o->parent));
}

} // namespace SceneGen
