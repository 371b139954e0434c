// The recorded camera flights of the town: 33 selector cameras named
// "Camera<group>_<seconds>" (groups 1 to 6: showpiece flights, harbour,
// church, river, central square, outskirts), each with a matrix animation
// sampled every 33 ms from time 0 and its animation start and end; and the
// projection-shadow camera "Cam_shadow01" looking down on the walks.
#pragma once

#include "GenMath.h"

#include <string>
#include <vector>

namespace SceneGen {

class CContent;

struct CameraShot
{
    std::string name;
    int group = 0;
    int seconds = 0;
    float fov = 0.74f;                 // vertical, radians
    std::vector<V3> eye, target;       // control points: x, y metres; z metres above the ground (or water)
    bool street = false;               // shows a square or a street, where people are expected
};

// The 33 shots, in name order.
std::vector<CameraShot> TownCameraShots();

// World eye and target (scene units) of a shot at t in [0, 1].
void SampleShot(const CameraShot& shot, float t, V3& eye, V3& target);

void BuildCameras(CContent& content);

// The largest number of drawn triangles with a corner inside the view of a
// selector camera, over five moments of every flight.
std::size_t MostTrianglesInView(const CContent& content);

// Shots whose eye comes closer than `metres` to visible geometry in front of
// it (which the near plane would cut away), with the closest distance.
std::vector<std::pair<std::string, float>> CloseCalls(const CContent& content, float metres);

// Whether a point of the ground (metres) lies, at a person's middle height,
// inside the view of one of the street and square shots and within `metres`
// of its eye at some moment of its flight.
class CStreetWatch
{
public:
    // `aspect`: the picture's width over its height the views are taken at.
    explicit CStreetWatch(float metres, float aspect = 4.0f / 3.0f);
    bool Sees(float x, float y) const;
    // The largest share of one shot's flight during which it sees the point
    // so (0 to 1).
    float LongestWatch(float x, float y) const;

private:
    struct Moment
    {
        V3 eye, right, up, ahead;
        float tx, ty;
        int shot;
    };
    // A person's middle over the ground at (x, y) metres, in scene units.
    static V3 PersonAt(float x, float y);
    bool SeenAt(const Moment& m, const V3& p) const;
    std::vector<Moment> m_Moments;
    int m_Shots = 0;
    int m_PerShot = 0;
    float m_Reach;
};

// For every shot, in name order: the share of the walk surface's cells
// (object `surface` of `units`) inside its view and within `metres` of its
// eye, averaged over its flight; people sent to random places over the
// surface are in the picture about that share of the time (buildings in
// front of them aside).
std::vector<std::pair<std::string, float>> WalkShareInView(const CContent& units, const std::string& surface,
                                                          float metres);

} // namespace SceneGen
