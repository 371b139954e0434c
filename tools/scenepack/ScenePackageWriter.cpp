#include "scenepack/ScenePackageWriter.h"

#include "Scene/Scene.pb.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace ScenePackWriter {

namespace {

void SetColor(ScenePack::Color* out, const Rgba& color)
{
    out->set_r(color.r);
    out->set_g(color.g);
    out->set_b(color.b);
    out->set_a(color.a);
}

void SetMatrix(ScenePack::Matrix* out, const Matrix& matrix)
{
    out->clear_values();
    for (float value : matrix)
        out->add_values(value);
}

void FillObject(ScenePack::ObjectProperties* object, const std::string& name, const Matrix& local,
                const std::string& parent)
{
    object->set_name(name);
    if (!parent.empty())
        object->set_parentname(parent);
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), local);
}

std::string MissingFields(const ScenePack::Scene& scene)
{
    return "scene package: required fields are missing: " + scene.InitializationErrorString();
}

} // namespace

CScenePackageWriter::CScenePackageWriter() : m_pScene(std::make_unique<ScenePack::Scene>()) {}

CScenePackageWriter::CScenePackageWriter(const CScenePackageWriter& other)
    : m_pScene(std::make_unique<ScenePack::Scene>(*other.m_pScene))
{
}

CScenePackageWriter::CScenePackageWriter(CScenePackageWriter&& other)
    : m_pScene(std::exchange(other.m_pScene, std::make_unique<ScenePack::Scene>()))
{
}

CScenePackageWriter& CScenePackageWriter::operator=(const CScenePackageWriter& other)
{
    if (this != &other)
        *m_pScene = *other.m_pScene;
    return *this;
}

CScenePackageWriter& CScenePackageWriter::operator=(CScenePackageWriter&& other)
{
    if (this != &other)
        m_pScene->Swap(other.m_pScene.get());
    return *this;
}

CScenePackageWriter::~CScenePackageWriter() = default;

void CScenePackageWriter::SetMetadata(const std::string& json)
{
    m_pScene->set_metadata(json);
}

ScenePack::TextureImage& CScenePackageWriter::AddImage(const std::string& name, std::string fileBytes)
{
    ScenePack::TextureImage* image = m_pScene->add_textureimage();
    image->set_name(name);
    image->set_data(std::move(fileBytes));
    return *image;
}

ScenePack::TextureImage& CScenePackageWriter::AddImageFile(const std::string& name, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("scene package: cannot open image file " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("scene package: cannot read image file " + path.string());
    return AddImage(name, std::move(bytes));
}

ScenePack::Material& CScenePackageWriter::AddMaterial(const std::string& name, const Rgba& diffuse)
{
    ScenePack::Material* material = m_pScene->add_material();
    material->set_name(name);
    SetColor(material->mutable_diffuse(), diffuse);
    SetColor(material->mutable_ambient(), diffuse);
    SetColor(material->mutable_specular(), Rgba{0, 0, 0, 1});
    SetColor(material->mutable_emissive(), Rgba{0, 0, 0, 1});
    material->set_power(0.0f);
    material->set_twosided(false);
    return *material;
}

ScenePack::TextureMap& CScenePackageWriter::AddTextureMap(ScenePack::Material& material, const std::string& typeName,
                                                          const std::vector<std::string>& textures, int width,
                                                          int height, int texCoordChannel, int addressModes)
{
    if (!textures.empty() && (width <= 0 || height <= 0))
        throw std::invalid_argument("texture map " + typeName + " of " + material.name() +
                                    ": width and height must be positive");
    ScenePack::TextureMap* map = material.add_texturemap();
    map->set_typename_(typeName);
    map->set_addressmodes(addressModes);
    map->set_texcoordchannel(texCoordChannel);
    map->set_width(width);
    map->set_height(height);
    for (const std::string& texture : textures)
        map->add_texture(texture);
    return *map;
}

ScenePack::GeomObject& CScenePackageWriter::AddGeomObject(const std::string& name, const Matrix& local,
                                                          const std::string& parent)
{
    ScenePack::GeomObject* object = m_pScene->add_geomobject();
    FillObject(object->mutable_object(), name, local, parent);
    return *object;
}

ScenePack::GeomObject& CScenePackageWriter::AddDummy(const std::string& name, const Matrix& local,
                                                     const std::string& parent)
{
    return AddGeomObject(name, local, parent);
}

ScenePack::Mesh& CScenePackageWriter::AddMesh(ScenePack::GeomObject& object, const MeshData& mesh)
{
    ScenePack::MeshFrame* frame = object.meshframe_size() > 0 ? object.mutable_meshframe(0) : nullptr;
    if (!frame) {
        frame = object.add_meshframe();
        frame->set_time(0);
    }
    return AddMesh(*frame, mesh);
}

ScenePack::Mesh& CScenePackageWriter::AddMesh(ScenePack::MeshFrame& frame, const MeshData& mesh)
{
    EncodedVertices vertices = EncodeVertices(mesh);
    ScenePack::Mesh* out = frame.add_mesh();
    if (!mesh.material.empty())
        out->set_materialname(mesh.material);
    out->set_vertexformat(static_cast<std::int32_t>(vertices.fvf));
    out->set_numvertices(static_cast<std::int32_t>(mesh.positions.size()));
    out->set_vertices(std::move(vertices.bytes));
    out->set_numindices(static_cast<std::int32_t>(mesh.indices.size()));
    out->set_indices(EncodeIndices(mesh.indices));
    for (const BoneRef& bone : mesh.bones) {
        ScenePack::Bone* added = out->add_bone();
        added->set_name(bone.name);
        added->set_index(bone.index);
    }
    return *out;
}

ScenePack::GeomObject& CScenePackageWriter::AddMesh(const std::string& objectName, const std::vector<Vec3>& positions,
                                                    const std::vector<Vec3>& normals, const std::vector<Vec2>& uvs,
                                                    const std::vector<std::uint16_t>& indices,
                                                    const std::string& material, const Matrix& local,
                                                    const std::string& parent)
{
    MeshData mesh;
    mesh.positions = positions;
    mesh.normals = normals;
    mesh.uv0 = uvs;
    mesh.indices = indices;
    mesh.material = material;
    ScenePack::GeomObject* object = FindGeomObject(objectName);
    if (!object)
        object = &AddGeomObject(objectName, local, parent);
    AddMesh(*object, mesh);
    return *object;
}

ScenePack::MeshFrame& CScenePackageWriter::AddMeshFrame(ScenePack::GeomObject& object, int timeMs)
{
    if (object.meshframe_size() > 0 && timeMs <= object.meshframe(object.meshframe_size() - 1).time())
        throw std::invalid_argument("object " + object.object().name() + ": mesh frame times must increase");
    ScenePack::MeshFrame* frame = object.add_meshframe();
    frame->set_time(timeMs);
    return *frame;
}

void CScenePackageWriter::AddMatrixFrame(ScenePack::ObjectProperties& object, int timeMs, const Matrix& local)
{
    if (object.matrixframe_size() > 0 && timeMs <= object.matrixframe(object.matrixframe_size() - 1).time())
        throw std::invalid_argument("object " + object.name() + ": matrix frame times must increase");
    ScenePack::MatrixFrame* frame = object.add_matrixframe();
    frame->set_time(timeMs);
    SetMatrix(frame->mutable_matrix(), local);
    object.set_animtimestart(0);
    object.set_animtimeend(timeMs);
}

ScenePack::Light& CScenePackageWriter::AddLight(const std::string& name, ScenePack::Light_Type type,
                                                const Rgba& diffuse, const Matrix& local, const std::string& parent)
{
    ScenePack::Light* light = m_pScene->add_light();
    FillObject(light->mutable_object(), name, local, parent);
    light->set_type(type);
    SetColor(light->mutable_diffuse(), diffuse);
    SetColor(light->mutable_specular(), Rgba{1, 1, 1, 1});
    SetColor(light->mutable_ambient(), Rgba{0, 0, 0, 1});
    return *light;
}

ScenePack::Camera& CScenePackageWriter::AddCamera(const std::string& name, const Matrix& local,
                                                  const Matrix& projection, const std::string& parent)
{
    ScenePack::Camera* camera = m_pScene->add_camera();
    FillObject(camera->mutable_object(), name, local, parent);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return *camera;
}

ScenePack::Environment& CScenePackageWriter::SetEnvironment(const Rgba& ambient,
                                                            const std::vector<std::string>& excludedObjects)
{
    ScenePack::Environment* environment = m_pScene->mutable_environment();
    SetColor(environment->mutable_ambient(), ambient);
    environment->clear_ambientexcludedobject();
    for (const std::string& name : excludedObjects)
        environment->add_ambientexcludedobject(name);
    return *environment;
}

ScenePack::GeomObject* CScenePackageWriter::FindGeomObject(const std::string& name)
{
    for (ScenePack::GeomObject& object : *m_pScene->mutable_geomobject())
        if (object.object().name() == name)
            return &object;
    return nullptr;
}

std::string CScenePackageWriter::Serialize() const
{
    if (!m_pScene->IsInitialized())
        throw std::invalid_argument(MissingFields(*m_pScene));
    return m_pScene->SerializeAsString();
}

std::string CScenePackageWriter::SerializePartial() const
{
    return m_pScene->SerializePartialAsString();
}

void CScenePackageWriter::WriteFile(const std::filesystem::path& path) const
{
    std::string bytes = Serialize();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("scene package: cannot write " + path.string());
}

} // namespace ScenePackWriter
