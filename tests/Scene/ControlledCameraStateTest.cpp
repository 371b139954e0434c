/*
 * Checks the on-disk form of the ten camera slots and how reading handles bad input. Slots are
 * filled with `MakeState`, written by `WriteControlledCameraStates` or
 * `EncodeControlledCameraStates`, and the raw bytes are checked with `FloatAt`.
 * `ReadControlledCameraStates` is then checked on several inputs. A file of any length other than
 * 1280 bytes is refused whole and moved aside as `.damaged`. A missing file fails without logging.
 * Single slots that hold non-numbers, an unknown flag byte or a view that cannot be made finite
 * are logged and left empty, while the other slots still load.
 */
#include "Scene/ControlledCameraState.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace controlled_camera_state_test {

namespace {

// Builds a filled, valid slot whose fields can be told apart by their numbers. For base 10 the eye
// is (10, 11, 12), `_11` is 10 + 0 + 0 + 100 = 110, `_44` is 10 + 12 + 3 + 100 = 125, and `_32`
// (row 2, column 1) is 10 + 8 + 1 = 19. Adding 100 on the diagonal makes the matrix dominate
// diagonally, which keeps it invertible.
ControlledCameraState MakeState(float base)
{
    ControlledCameraState state;
    state.m_Eye = D3DXVECTOR3(base, base + 1, base + 2);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            state.m_Orientation.m[r][c] = base + 4 * r + c + (r == c ? 100.0f : 0.0f);  // invertible
    state.m_bValid = true;
    state.m_FarPlane = 70000.0f;
    state.m_NearPlane = 2.0f;
    state.m_FieldOfView = 1.0471976f;
    return state;
}

// Copies the four bytes with `memcpy`, so an offset that is not a multiple of four is still read
// without an alignment fault.
float FloatAt(const std::string& bytes, std::size_t offset)
{
    float value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

} // namespace

TEST(ControlledCameraStateTest, FileHoldsTenRecordsAtTheDocumentedOffsets)
{
    TestSupport::TempDir dir;
    ControlledCameraStates states{};
    states[3] = MakeState(10.0f);
    const auto path = dir.Path() / kControlledCameraStatesFileName;
    ASSERT_TRUE(WriteControlledCameraStates(path, states));

    const std::string bytes = TestSupport::TempDir::Read(path);
    // Ten records of 128 bytes each; slot 3 starts at byte 384.
    ASSERT_EQ(bytes.size(), 1280u);
    const std::size_t record = 3 * 128;
    EXPECT_EQ(FloatAt(bytes, record + 0), 10.0f);         // eye x
    EXPECT_EQ(FloatAt(bytes, record + 8), 12.0f);         // eye z
    EXPECT_EQ(FloatAt(bytes, record + 36), 110.0f);       // _11
    // The matrix takes 64 bytes from offset 36, so its last element `_44` sits 60 bytes in.
    EXPECT_EQ(FloatAt(bytes, record + 36 + 60), 125.0f);  // _44
    EXPECT_EQ(bytes[record + 108], 1);                    // valid
    EXPECT_EQ(FloatAt(bytes, record + 112), 70000.0f);    // far
    EXPECT_EQ(FloatAt(bytes, record + 116), 2.0f);        // near
    EXPECT_EQ(FloatAt(bytes, record + 120), 1.0471976f);  // field of view
    // Slot 0 was never filled, so its flag byte at offset 108 must be zero.
    EXPECT_EQ(bytes[108], 0);                             // slot 0 empty

    ControlledCameraStates back{};
    ASSERT_TRUE(ReadControlledCameraStates(path, &back));
    EXPECT_TRUE(back[3].m_bValid);
    EXPECT_EQ(back[3].m_Eye.y, 11.0f);
    EXPECT_EQ(back[3].m_Orientation._32, 19.0f);
    EXPECT_FALSE(back[0].m_bValid);
}

TEST(ControlledCameraStateTest, FilesOfTheWrongSizeAreRefusedWithALogLine)
{
    TestSupport::TempDir dir;
    ControlledCameraStates states{};
    states[1] = MakeState(1.0f);
    const std::string whole = EncodeControlledCameraStates(states);

    // Covers an empty file, a short one, one byte short and one byte long; when `resize` grows the
    // string it pads with zero bytes.
    for (std::size_t size : {std::size_t(0), std::size_t(200), std::size_t(1279), std::size_t(1281)}) {
        SCOPED_TRACE(size);
        std::string bytes = whole;
        bytes.resize(size, '\0');
        const auto path = dir.Write("ControlledCameraStates.bin", bytes);
        TestSupport::LogCapture log;
        ControlledCameraStates read{};
        EXPECT_FALSE(ReadControlledCameraStates(path, &read));
        // A refused file must leave the output slots untouched, so slot 1 stays empty even though
        // the first 200 bytes hold it whole.
        EXPECT_FALSE(read[1].m_bValid);
        EXPECT_NE(log.Text().find("is not 1280 bytes long"), std::string::npos) << log.Text();
        // Moved aside whole, before the exit rewrites the file.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(TestSupport::TempDir::Read(dir.Path() / "ControlledCameraStates.bin.damaged"), bytes);
        EXPECT_NE(log.Text().find("kept the refused camera states file as"), std::string::npos) << log.Text();
    }
}

TEST(ControlledCameraStateTest, MissingFileIsQuietAndDamagedSlotsStayEmpty)
{
    TestSupport::TempDir dir;
    {
        TestSupport::LogCapture log;
        ControlledCameraStates read{};
        // A missing file returns false but writes nothing to the log, unlike a file of the wrong
        // size.
        EXPECT_FALSE(ReadControlledCameraStates(dir.Path() / "none.bin", &read));
        EXPECT_EQ(log.Text(), "");
    }

    ControlledCameraStates states{};
    states[2] = MakeState(2.0f);
    states[2].m_Eye.x = std::numeric_limits<float>::quiet_NaN();
    states[5] = MakeState(5.0f);
    std::string bytes = EncodeControlledCameraStates(states);
    // Slot 7's flag byte is set to a value other than 0 or 1, so the reader cannot tell whether
    // the slot is empty or valid.
    bytes[7 * 128 + 108] = 7;  // neither empty nor valid
    const auto path = dir.Write("states.bin", bytes);

    TestSupport::LogCapture log;
    ControlledCameraStates read{};
    // A right-sized file still loads when single slots are bad; those slots are dropped one by
    // one, while the `.damaged` copy below keeps the file exactly as read.
    ASSERT_TRUE(ReadControlledCameraStates(path, &read));
    EXPECT_FALSE(read[2].m_bValid);
    EXPECT_FALSE(read[7].m_bValid);
    EXPECT_TRUE(read[5].m_bValid);
    EXPECT_NE(log.Text().find("camera state 2 "), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("camera state 7 "), std::string::npos) << log.Text();
    EXPECT_EQ(TestSupport::TempDir::Read(dir.Path() / "states.bin.damaged"), bytes);
}

// Records that are numbers throughout but cannot be shown: their view or
// projection would not be finite.
TEST(ControlledCameraStateTest, StatesWithoutAFiniteViewStayEmpty)
{
    struct Case
    {
        const char* what;
        void (*spoil)(ControlledCameraState&);
    };
    const Case cases[] = {
        {"denormal field of view", [](ControlledCameraState& s) { s.m_FieldOfView = 1e-40f; }},
        {"tiny field of view", [](ControlledCameraState& s) { s.m_FieldOfView = 1e-30f; }},
        {"zero orientation", [](ControlledCameraState& s) { s.m_Orientation = D3DXMATRIX(); }},
        {"flattened orientation",
         [](ControlledCameraState& s) { s.m_Orientation._31 = s.m_Orientation._32 = s.m_Orientation._33 = 0.0f; }},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlledCameraStates states{};
        // Every slot is made valid with an identity orientation, so slot 6 is the only one that
        // can be refused.
        for (std::size_t i = 0; i < states.size(); ++i) {
            states[i].m_bValid = true;
            D3DXMatrixIdentity(&states[i].m_Orientation);
        }
        states[4].m_FieldOfView = 0.0f;  // a zero field of view only means "not saved"
        c.spoil(states[6]);
        const auto path = dir.Write("states.bin", EncodeControlledCameraStates(states));
        TestSupport::LogCapture log;
        ControlledCameraStates read{};
        ASSERT_TRUE(ReadControlledCameraStates(path, &read));
        EXPECT_FALSE(read[6].m_bValid);
        EXPECT_TRUE(read[4].m_bValid);
        EXPECT_TRUE(read[5].m_bValid);
        EXPECT_NE(log.Text().find("camera state 6 "), std::string::npos) << log.Text();
        // A zero field of view in slot 4 must neither empty the slot nor be logged.
        EXPECT_EQ(log.Text().find("camera state 4 "), std::string::npos) << log.Text();
    }
}

} // namespace controlled_camera_state_test
