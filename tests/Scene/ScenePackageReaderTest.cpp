/*
 * Exercises reading a serialized scene package: the generated schema, byte-exact round trips of a
 * package built by the writer, lookup through the main storage, and the reader's handling of
 * damaged, cut, over-limit, incomplete or reordered input. Small helpers build wire bytes by hand,
 * varints, length-delimited fields and raw floats, so each damage can be placed at a known byte.
 * Each parse is judged together by completeness, by the count of top-level items read, a partly
 * read one included, and by the exact log. The last tests cover the stream adapter over a storage
 * file.
 */
#include "Scene/ScenePackageReader.h"

#include "SamplePackage.h"
#include "Scene/ScenePackageChecks.h"
#include "Scene/ScenePackageFields.h"
#include "Scene/ScenePackRegistration.h"
#include "Scene/StorageFileInputStream.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "Utils/Log.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace scene_package_reader_test {

using TestSupport::LogCapture;

namespace {

// Parses from memory under the fixed name TEST.SSS, which is why expected log lines name that
// package.
ScenePackageParse ParseBytes(const std::string& bytes, int limit = kScenePackageByteLimit)
{
    return ParseScenePackageBytes(bytes.data(), bytes.size(), "TEST.SSS", limit);
}

// "image:brick.dds material:Brick ..." in load order.
std::string ItemList(const ScenePack::Scene& package)
{
    std::string out;
    for (const ScenePackageItem& item : ListScenePackageItems(package))
        out += std::string(out.empty() ? "" : " ") + GetScenePackageItemKindName(item.m_Kind) + ":" + *item.m_pName;
    return out;
}

// Protobuf's base-128 varint: seven bits per byte, low group first, the high bit set on every byte
// but the last, so 300 becomes AC 02; the do-while still emits one 00 byte for 0.
std::string Varint(std::uint64_t value)
{
    std::string out;
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        out += static_cast<char>(value ? byte | 0x80 : byte);
    } while (value);
    return out;
}

// One length-delimited field: key, length, bytes.
std::string Delimited(int field, const std::string& bytes)
{
    // Wire type 2 in the low three bits marks a length-delimited field, so field 1 is keyed 0x0A.
    return Varint(static_cast<std::uint64_t>(field) << 3 | 2) + Varint(bytes.size()) + bytes;
}

std::string FloatBytes(float value)
{
    // Copies the float's bytes in host order, which matches protobuf's little-endian fixed32 on a
    // little-endian host.
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Serialized top-level element i of a repeated field, key included.
std::string ImageElement(const ScenePack::Scene& scene, int i)
{
    // Field 1 of Scene holds the texture images, as the sample's first byte 0x0A shows.
    return Delimited(1, scene.textureimage(i).SerializeAsString());
}

} // namespace

TEST(ScenePackageReaderTest, SchemaIsTheFifteenMessagesOfScenePack)
{
    // The schema is pinned three ways, by file name, by the exact size of its serialized
    // descriptor and by the order of its fifteen messages, so any edit to Scene.proto is caught
    // here.
    const google::protobuf::FileDescriptor* file = ScenePack::Scene::descriptor()->file();
    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    EXPECT_EQ(file->name(), "Scene.proto");
    EXPECT_EQ(proto.ByteSizeLong(), 2012u);
    std::string order;
    for (int i = 0; i < file->message_type_count(); ++i)
        order += file->message_type(i)->name() + " ";
    EXPECT_EQ(order, "Scene Environment Material TextureMap TextureImage GeomObject Matrix ObjectProperties "
                     "MatrixFrame MeshFrame Mesh Bone Light Camera Color ");
    EXPECT_EQ(ScenePack::Light::Type_descriptor()->full_name(), "ScenePack.Light.Type");

    // Registered before main, so a later call has nothing to do or say.
    LogCapture log;
    // A second registration finds the file already in the generated pool and stays silent, both in
    // the captured log and in the global one.
    RegisterScenePackDescriptors();
    EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindFileByName("Scene.proto"), file);
    EXPECT_EQ(g_Log.GetText().find("is not registered"), std::string::npos);
    EXPECT_EQ(log.Text(), "");
}

TEST(ScenePackageReaderTest, WrittenPackageReadsBackWithItsItemsInLoadOrder)
{
    LogCapture log;
    std::string bytes = SceneTest::SamplePackageBytes();
    ASSERT_EQ(static_cast<unsigned char>(bytes[0]), 0x0A);  // textureImage comes first

    ScenePackageParse parse = ParseBytes(bytes);
    ASSERT_TRUE(parse.m_pMessage);
    EXPECT_TRUE(parse.m_bComplete);
    // Three images, two materials, one light, four geometry objects and one camera.
    EXPECT_EQ(parse.m_NumItems, 11u);
    // Items are listed in load order, so the light comes before the geometry objects although its
    // field follows them in the bytes.
    EXPECT_EQ(ItemList(*parse.m_pMessage),
              "texture image:brick.dds texture image:brick_bump.tga texture image:sky.jpg material:Brick "
              "material:Plain light:Lamp geometry object:Pivot geometry object:Quad geometry object:Skinned "
              "geometry object:Wave camera:Camera01");
    // Re-serializing gives the input back byte for byte, so the parse lost and reordered nothing.
    EXPECT_EQ(parse.m_pMessage->SerializeAsString(), bytes);

    // The parsed sample must also pass the package checks, including the morph of the fourth
    // geometry object.
    ScenePackageCheck check = CScenePackageChecks("TEST.SSS").CheckAll(*parse.m_pMessage);
    EXPECT_TRUE(check.m_bEnvironmentValid);
    EXPECT_TRUE(check.m_GeomObjects[3].m_bMorphValid);
    EXPECT_EQ(log.Text(), "");
}

TEST(ScenePackageReaderTest, PackageIsFoundThroughTheMainStorage)
{
    TestSupport::TempDir dir;
    std::string bytes = SceneTest::SamplePackageBytes();
    dir.Write("Town.SSS", bytes);
    // The main storage holds a pointer to this local disk storage, so it is removed right after
    // the two look-ups, before any ASSERT can leave the test with the entry still registered.
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().string().c_str());
    Storage::GetMainStorage()->AddStorage(&disk, false);

    LogCapture log;
    // Written as Town.SSS and looked up as TOWN.SSS, so the look-up here does not depend on case.
    ScenePackageParse found = ParseScenePackage("TOWN.SSS");
    // A missing package gives no message, no items and no log line.
    ScenePackageParse missing = ParseScenePackage("NOWHERE.SSS");
    Storage::GetMainStorage()->RemoveStorage(&disk);

    ASSERT_TRUE(found.m_pMessage);
    EXPECT_TRUE(found.m_bComplete);
    EXPECT_EQ(found.m_NumItems, 11u);
    EXPECT_EQ(found.m_pMessage->SerializeAsString(), bytes);
    EXPECT_FALSE(missing.m_pMessage);
    EXPECT_EQ(missing.m_NumItems, 0u);
    EXPECT_EQ(log.Text(), "");
}

TEST(ScenePackageReaderTest, DamagedInputKeepsWhatWasReadBeforeAndSaysWhy)
{
    ScenePackWriter::CScenePackageWriter writer;
    SceneTest::AddSampleItems(writer);
    const ScenePack::Scene& sample = writer.Message();
    std::string bytes = writer.Serialize();
    // The first image element's bytes, used to splice damage in right after it.
    std::string firstImage = ImageElement(sample, 0);

    // Where the second mesh frame of the last geometry object keeps its vertices.
    std::string raisedVertices = sample.geomobject(3).meshframe(1).mesh(0).vertices();
    // Half-way into the vertices of the fourth object's second mesh frame: 3 images, 2 materials
    // and 4 geometry objects, the last one partial, come before the cut, hence 9 items.
    std::size_t insideMorph = bytes.find(raisedVertices) + raisedVertices.size() / 2;
    ASSERT_NE(insideMorph, std::string::npos);

    struct Case
    {
        const char* name;
        std::string input;
        bool complete;
        unsigned items;      // what was read, the partly read item included
        const char* reason;  // in the log after "FAILED to parse scene file: TEST.SSS\n"; empty: no log
        // Byte limit for the parse; rows that leave it out use the normal limit.
        int limit = kScenePackageByteLimit;
    };
    // 0x0C is field 1 with the end-group wire type 4 and 0x0F uses wire type 7, which does not
    // exist; 0A 64 claims a 100-byte image with two bytes left; the varint after key 0x38 runs
    // eleven bytes, one more than a 64-bit varint may use; and a limit four bytes past the first
    // image lets the second start but not finish, so 2 items. An empty file is a complete, empty
    // package.
    const Case cases[] = {
        {"empty file", "", true, 0, ""},
        // Field order puts lights and cameras after the geometry objects.
        {"cut inside the last object's mesh frames", bytes.substr(0, insideMorph), false, 9,
         "the encoding is damaged or cut off"},
        {"stray zero byte after the first image", firstImage + std::string(1, '\0') + bytes.substr(firstImage.size()),
         false, 1, "a zero or end-group key at byte"},
        {"zero byte at the very end", bytes + std::string(1, '\0'), false, 11, "a zero or end-group key at byte"},
        {"end-group key after the first image", firstImage + "\x0C" + bytes.substr(firstImage.size()), false, 1,
         "a zero or end-group key at byte"},
        {"wire type 7", "\x0F\x01", false, 0, "the encoding is damaged or cut off"},
        {"length past the end (a partial image)", "\x0A\x64\x0A\x01", false, 1, "the encoding is damaged or cut off"},
        {"over-long varint", "\x38\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", false, 0,
         "the encoding is damaged or cut off"},
        {"past the byte limit", bytes, false, 2, "more than the limit of",
         static_cast<int>(firstImage.size()) + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ScenePackageParse parse = ParseBytes(c.input, c.limit);
        // Even a failed parse returns a message holding what was read.
        ASSERT_TRUE(parse.m_pMessage);
        EXPECT_EQ(parse.m_bComplete, c.complete);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(log.Text(), "");
        } else {
            EXPECT_EQ(log.Text().rfind("FAILED to parse scene file: TEST.SSS\nSCENE: package \"TEST.SSS\": ", 0), 0u)
                << log.Text();
            EXPECT_NE(log.Text().find(c.reason), std::string::npos) << log.Text();
        }
        EXPECT_EQ(parse.m_NumItems, c.items);
    }
}

TEST(ScenePackageReaderTest, CutInsideAMeshLeavesAPartialObjectThatTheChecksRefuse)
{
    ScenePackWriter::CScenePackageWriter writer;
    SceneTest::AddSampleItems(writer);
    std::string bytes = writer.Serialize();
    const std::string& quadVertices = writer.Message().geomobject(1).meshframe(0).mesh(0).vertices();
    // Ten bytes into the quad's vertices, so the cut falls inside the second geometry object,
    // after both materials.
    std::size_t cut = bytes.find(quadVertices) + 10;

    LogCapture log;
    ScenePackageParse parse = ParseBytes(bytes.substr(0, cut));
    EXPECT_FALSE(parse.m_bComplete);
    ASSERT_EQ(parse.m_pMessage->geomobject_size(), 2);
    EXPECT_EQ(parse.m_pMessage->material_size(), 2);

    ScenePackageCheck check = CScenePackageChecks("TEST.SSS").CheckAll(*parse.m_pMessage);
    EXPECT_TRUE(check.m_GeomObjects[0].m_bValid);
    // Whatever the partial mesh kept, it does not hold its vertices.
    const GeomObjectCheck& quad = check.m_GeomObjects[1];
    // The partial quad may fail as a whole or only in its mesh; either way its first mesh is not
    // accepted.
    EXPECT_TRUE(!quad.m_bValid || quad.m_MeshValid.empty() || !quad.m_MeshValid[0]);
    EXPECT_NE(log.Text().find("SCENE: package \"TEST.SSS\""), std::string::npos);
}

TEST(ScenePackageReaderTest, MissingRequiredFieldsFailButEverythingIsKept)
{
    ScenePackWriter::CScenePackageWriter writer;
    SceneTest::AddSampleItems(writer);
    // Power is a required field of material 0, so Serialize refuses and SerializePartial writes
    // the message anyway.
    writer.Message().mutable_material(0)->clear_power();
    EXPECT_THROW(writer.Serialize(), std::invalid_argument);

    LogCapture log;
    // Every item is kept and the missing power reads as its default 0, but the parse is incomplete
    // and the log names the field path.
    ScenePackageParse parse = ParseBytes(writer.SerializePartial());
    EXPECT_FALSE(parse.m_bComplete);
    EXPECT_EQ(parse.m_NumItems, 11u);
    EXPECT_FALSE(parse.m_pMessage->material(0).has_power());
    EXPECT_EQ(parse.m_pMessage->material(0).power(), 0.0f);
    EXPECT_EQ(log.Text(), "FAILED to parse scene file: TEST.SSS\nSCENE: package \"TEST.SSS\": required fields are "
                          "missing: material[0].power; everything read is kept.\n");
}

TEST(ScenePackageReaderTest, LightTypeOutsideTheEnumerationCountsAsMissing)
{
    ScenePackWriter::CScenePackageWriter writer;
    // The light is copied into a local before the writer's list is cleared, so only the
    // hand-edited bytes reach the parse.
    ScenePack::Light light = writer.AddLight("Odd", ScenePack::Light_Type_SPOT, {}, ScenePackWriter::Identity());
    writer.Message().clear_light();
    std::string lightBytes = light.SerializeAsString();
    // The type follows the object field: key 0x10, then the value.
    std::size_t typeAt = 1 + Varint(light.object().ByteSizeLong()).size() + light.object().ByteSizeLong();
    ASSERT_EQ(lightBytes.substr(typeAt, 2), std::string("\x10\x01"));
    // 3 is no value of the type enumeration, so the parser keeps it as an unknown field and the
    // light has no type.
    lightBytes[typeAt + 1] = 3;

    LogCapture log;
    // Field 4 of Scene holds lights.
    ScenePackageParse parse = ParseBytes(Delimited(4, lightBytes));
    EXPECT_FALSE(parse.m_bComplete);
    ASSERT_EQ(parse.m_pMessage->light_size(), 1);
    EXPECT_FALSE(parse.m_pMessage->light(0).has_type());
    EXPECT_NE(log.Text().find("light[0].type"), std::string::npos);
    // The missing type reads as the field's default: the light stays, as a point light.
    EXPECT_EQ(parse.m_pMessage->light(0).type(), ScenePack::Light_Type_POINT);
    EXPECT_TRUE(CScenePackageChecks("TEST.SSS").CheckLight(parse.m_pMessage->light(0)));
    EXPECT_NE(log.Text().find("light \"Odd\": it has no valid light type; it is read as a point light.\n"),
              std::string::npos);
}

TEST(ScenePackageReaderTest, FieldOrderAndUnknownFieldsDoNotMatter)
{
    ScenePackWriter::CScenePackageWriter writer;
    SceneTest::AddSampleItems(writer);
    std::string canonical = writer.Serialize();

    // The top-level fields from last to first, each list in its own order,
    // with an unknown varint field 99 in front and an unknown string field 50
    // inside the first material.
    std::string reordered = Varint(99 << 3) + Varint(7);
    // Each pass keeps one top-level field, clears the other six by reflection and appends its
    // encoding, so fields arrive from 7 down to 1; parsing appends repeated elements, which
    // rebuilds each list in its own order.
    for (int field = 7; field >= 1; --field) {
        ScenePack::Scene only = writer.Message();
        const google::protobuf::Reflection* reflection = only.GetReflection();
        for (int other = 1; other <= 7; ++other)
            if (other != field)
                reflection->ClearField(&only, only.GetDescriptor()->FindFieldByNumber(other));
        // Field 2 holds the materials.
        if (field == 2)
            only.mutable_material(0)->mutable_unknown_fields()->AddLengthDelimited(50, "extra");
        reordered += only.SerializeAsString();
    }

    LogCapture log;
    ScenePackageParse parse = ParseBytes(reordered);
    EXPECT_TRUE(parse.m_bComplete);
    EXPECT_EQ(parse.m_pMessage->unknown_fields().field_count(), 1);
    EXPECT_EQ(parse.m_pMessage->material(0).unknown_fields().field_count(), 1);
    // Once the two unknown fields are dropped, the message serializes exactly as the writer's did.
    parse.m_pMessage->DiscardUnknownFields();
    EXPECT_EQ(parse.m_pMessage->SerializeAsString(), canonical);
    EXPECT_EQ(log.Text(), "");
}

TEST(ScenePackageReaderTest, PackedAndUnpackedMatricesReadTheSame)
{
    // Values run -2.0, -1.5, … 5.5, each exact in float, so memcmp can compare them.
    float expected[16];
    for (int i = 0; i < 16; ++i)
        expected[i] = 0.5f * static_cast<float>(i) - 2.0f;
    std::string unpacked, packed, mixed;
    for (int i = 0; i < 16; ++i) {
        // Key 0x0D is field 1 with wire type 5, one fixed32 per element.
        unpacked += "\x0D" + FloatBytes(expected[i]);
        packed += FloatBytes(expected[i]);
    }
    // All sixteen packed into one length-delimited field 1.
    packed = Delimited(1, packed);
    for (int i = 0; i < 8; ++i)
        mixed += "\x0D" + FloatBytes(expected[i]);
    std::string packedTail;
    for (int i = 8; i < 16; ++i)
        packedTail += FloatBytes(expected[i]);
    // Eight single elements, then a packed run of eight; a parser appends both to the same list.
    mixed += Delimited(1, packedTail);

    ScenePackWriter::CScenePackageWriter writer;
    ScenePack::Camera& camera = writer.AddCamera("Cam", ScenePackWriter::Identity(), ScenePackWriter::Identity());
    // Field 1 of Camera is its object, taken from a writer-built camera so only the matrix
    // encoding differs between runs.
    std::string objectField = Delimited(1, camera.object().SerializeAsString());

    for (const std::string& matrix : {unpacked, packed, mixed}) {
        LogCapture log;
        // Field 2 of Camera is the projection matrix, and field 5 of Scene holds cameras.
        ScenePackageParse parse = ParseBytes(Delimited(5, objectField + Delimited(2, matrix)));
        EXPECT_TRUE(parse.m_bComplete);
        ASSERT_EQ(parse.m_pMessage->camera_size(), 1);
        D3DMATRIX m;
        ASSERT_TRUE(ReadMatrix(parse.m_pMessage->camera(0).projectionmatrix(), &m));
        EXPECT_EQ(std::memcmp(&m.m[0][0], expected, sizeof(expected)), 0);
        EXPECT_EQ(log.Text(), "");
    }
}

namespace {

// A file that claims more bytes than it has.
class ShortFile : public Storage::CMemoryFile
{
public:
    // Serves the given bytes but reports claimed as its size, so a reader going by the size runs
    // out of data.
    ShortFile(const std::string& bytes, int claimed)
        : CMemoryFile(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())),
          m_Claimed(claimed)
    {
    }
    int GetSize() override { return m_Claimed; }

private:
    int m_Claimed;
};

} // namespace

TEST(ScenePackageReaderTest, FileShorterThanItsSizeIsNotAComplete)
{
    std::string bytes = SceneTest::SamplePackageBytes();
    // The file claims 100 bytes more than it holds.
    ShortFile file(bytes, static_cast<int>(bytes.size()) + 100);
    LogCapture log;
    ScenePackageParse parse = ParseScenePackageFile(file, "SHORT.SSS");
    EXPECT_FALSE(parse.m_bComplete);
    // The parse is incomplete and the log says the file ended early.
    EXPECT_NE(log.Text().find("the file could not be read to its end"), std::string::npos);
}

TEST(ScenePackageReaderTest, StreamSkipsUpToTheEndAndBacksUp)
{
    std::string bytes = "0123456789";
    Storage::CMemoryFile file(reinterpret_cast<const unsigned char*>(bytes.data()), 10);

    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    // A memory file hands its whole remaining buffer to the first Next: all ten bytes.
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), bytes);
    // Giving back four of the ten leaves six consumed.
    stream.BackUp(4);
    EXPECT_EQ(stream.ByteCount(), 6);
    EXPECT_TRUE(stream.Skip(1));
    // After skipping one, Next resumes at byte 7 with the last three bytes.
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "789");
    stream.BackUp(3);
    // Skipping exactly what remains reaches the end and succeeds.
    EXPECT_TRUE(stream.Skip(3));
    EXPECT_FALSE(stream.Next(&data, &size));
    EXPECT_EQ(stream.ByteCount(), 10);

    // The first stream left the file at its end; rewinding gives the second stream all ten bytes
    // to skip over.
    file.Seek(0);
    StorageFileInputStream again(&file);
    // Skipping past the end fails but still consumes all ten bytes; a negative count fails too.
    EXPECT_FALSE(again.Skip(11));
    EXPECT_EQ(again.ByteCount(), 10);
    EXPECT_FALSE(again.Skip(-1));
}

} // namespace scene_package_reader_test
