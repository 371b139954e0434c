// A generator of houses: walls on a plinth, floors of windows with frames
// and sills, doors, cornices, gable, hip or flat roofs, chimneys. One call
// makes one building object and, when some of its windows are lit, a
// "W_glow..." object with the lit panes.
//
// Local space: the ground plan is centred on the origin, the front (with the
// door) faces local -Y, z = 0 is the ground floor level. Sizes in metres.
#pragma once

#include "GenMath.h"
#include "MeshBuilder.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SceneGen {

class CContent;

enum class ERoof
{
    Gable,   // ridge along local X
    GableY,  // ridge along local Y (gable end to the front)
    Hip,
    Flat,
};

struct BuildingSpec
{
    std::string name;
    V2 centre;                 // metres
    V2 front{0, 1};            // direction the front faces (world)
    float width = 10.0f;       // along the front, metres
    float depth = 8.0f;
    int floors = 2;
    float floorHeight = 3.2f;
    std::string wall = "Plaster_cream", roof = "Roof_red", trim = "Stone_dark", door = "Door_green";
    ERoof roofKind = ERoof::Gable;
    float pitch = 0.75f;       // roof rise per run
    int chimneys = 1;
    float windowSpacing = 3.2f;
    float windowWidth = 1.2f, windowHeight = 1.6f;
    float litShare = 0.4f;     // share of windows lit
    std::string glowName;      // "" for no glow object
    bool shopFront = false;    // wide ground-floor windows
    // Stretches of the front's ground floor (metres along the front from its
    // left end, seen from outside) left without windows, for wide doors that
    // the extra parts put there.
    std::vector<std::pair<float, float>> blankGroundFront;
    // Above 0: the front door is its own object "Door<nn>" that swings open
    // on its hinge (a 21-frame matrix animation: open over frames 0-10,
    // closed again over 10-20), with "In_Dummy<nn>" and "Out_Dummy<nn>" just
    // inside and outside it, where people stop before they go in or come out.
    int doorNumber = 0;
    // Further parts in the building's local space (units), for towers,
    // spires and the like: (body, glow).
    std::function<void(CMeshBuilder& body, CMeshBuilder& glow)> extra;
};

// Frames of a door's swing and the time between them (ms).
constexpr int kDoorFrames = 21;
constexpr int kDoorFrameMs = 33;
// How far a door stands open (radians) at frame i of its swing.
float DoorAngle(int frame);

// Makes the building (and its glow object); records its footprint. Returns
// the world position of the door (scene units) for lamps and props.
V3 BuildHouse(CContent& content, const BuildingSpec& spec);

// The yaw that turns local -Y to face `front`.
float YawFacing(V2 front);

} // namespace SceneGen
