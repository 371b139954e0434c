vs.1.1
; Grass on the projection-shadow path, linear fog.
; Out: position, colour (rgb lit, alpha 1), fog, oT0 light map, oT1 projected
; shadow, oT2 light map again, oT3 the blade's own texture coordinates.
; In: v0 position (relative to the surface), v7 (u, v, instance scale).
dcl_position v0
dcl_texcoord v7
; Phases of the four waves: direction . position + time * speed.
mul r0, c14, v0.x
mad r0, c15, v0.y, r0
mov r1.x, c1.x
mad r0, c16, r1.x, r0
; Fractional part (two components at a time), then (frac * 1.07 - 0.5) * 2 pi.
frc r1.xy, r0
frc r2.xy, r0.zwzw
mov r1.zw, r2.xyxy
mul r0, r1, c10.x
add r0, r0, -c0.y
mul r0, r0, c17.w
; s = a + a^3 c8.x + a^5 c8.y + a^7 c8.z + a^9 c8.w: four approximate sines.
mul r1, r0, r0
mul r2, r1, r0
mad r3, r2, c8.x, r0
mul r2, r2, r1
mad r3, r2, c8.y, r3
mul r2, r2, r1
mad r3, r2, c8.z, r3
mul r2, r2, r1
mad r3, r2, c8.w, r3
; Offset of the vertex: one dot product per axis.
dp4 r4.x, r3, c11
dp4 r4.y, r3, c12
dp4 r4.zw, r3, c13
; Bend: (1 - v)^2, the root at v = 1 stays put; then the instance scale.
add r5.x, c0.z, -v7.y
mul r5.x, r5.x, r5.x
mul r4, r4, r5.x
mul r4.xyz, r4, v7.z
; The waved position.
mov r6, v0
add r6.xyz, v0, r4
m4x4 oPos, r6, c4
; Light: l = s . c18; green follows c19.z, red and blue c19.x.
dp4 r7.x, r3, c18
mad r8.xz, -r7.x, c19.x, c19.y
mad r8.y, -r7.x, c19.z, c19.y
mul oD0.xyz, r8, c38
; Light-map coordinates from the waved position.
add r9.xy, r6, -c21
mul r9.xy, r9, c20
add r9.x, c0.z, -r9.x
mov r9.zw, r4.zwzw
; Distance of the unwaved vertex from the eye.
m4x4 r10, v0, c23
dp3 r10.w, r10, r10
rsq r10.w, r10.w
rcp r10.w, r10.w
; Fog: (end - dist) / (end - start).
add r11.x, c22.y, -r10.w
mul oFog, r11.x, c22.z
mov oD0.w, c0.z
; The projected shadow: the waved position through world-view and the
; projection-texture matrix, divided by w.
m4x4 r11, r6, c23
m4x4 r2, r11, c27
rcp r2.w, r2.w
mul oT1.xy, r2, r2.w
mov oT0, r9
mov oT2, r9
mov oT3, v7
