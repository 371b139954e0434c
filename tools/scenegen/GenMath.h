// Vector and matrix helpers of the content generator.
//
// World space: Z up, 100 units to a metre, left-handed as the engine reads
// packages; seen from above, X runs east and Y runs south. Matrices are
// row-major for row vectors (p' = p * M), translation in the fourth row, the
// package's convention.
#pragma once

#include "scenepack/ScenePackageWriter.h"

#include <cmath>

namespace SceneGen {

constexpr float kPi = 3.14159265f;
// Scene units per metre.
constexpr float kM = 100.0f;

struct V2
{
    float x = 0.0f, y = 0.0f;
};

struct V3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// Metres to scene units.
inline V3 M3(float x, float y, float z) { return {x * kM, y * kM, z * kM}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
inline V3 Normalize(V3 a)
{
    float l = Length(a);
    return l > 1e-12f ? a * (1.0f / l) : V3{0, 0, 1};
}
inline V3 LerpV(V3 a, V3 b, float t) { return a + (b - a) * t; }
inline float Length2(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

using ScenePackWriter::Matrix;

// Rotation about Z by angle (radians): +X turns towards +Y.
Matrix RotZ(float angle);
// Rotation about X: +Y turns towards +Z.
Matrix RotX(float angle);
Matrix Move(V3 t);
Matrix Scale(float s);
Matrix Mul(const Matrix& a, const Matrix& b);
V3 TransformPoint(const Matrix& m, V3 p);
V3 TransformDir(const Matrix& m, V3 d);
// Rigid inverse (rotation and translation only).
Matrix InverseRigid(const Matrix& m);

// The local matrix of a camera at eye looking at target, Z up: rows right,
// up, back (the camera looks along its negative local Z), eye.
Matrix CameraMatrix(V3 eye, V3 target, float roll = 0.0f);

} // namespace SceneGen
