// The pond's water: three scrolling bump layers give the surface normal; the
// planar reflection (blurred, from the mirrored camera) and the environment
// cube give the reflection; the refraction target seen through the water,
// displaced and darkened by the water depth, gives what lies below; a Fresnel
// term blends the two, distance fog and the mirrored specular highlights come
// last. Parameters are found by semantic; the pond defines the macros
// USE_REFRACTION_TEXTURE, USE_SPECULAR_PLANAR_TEXTURE and
// USE_SPECULAR_LIGHTSOURCE to match its switches.

texture TextureDiffuse : TextureDiffuse;
texture TextureBump : TextureBump;
textureCUBE TextureEnvironment : TextureEnvironment;
texture TextureReflection : TextureReflection;
#ifdef USE_REFRACTION_TEXTURE
texture TextureDepth : TextureDepth;
texture TextureRefraction : TextureRefraction;
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
texture TextureSpecular : TextureSpecular;
#endif

float4x4 MatrixWorldViewProjection : MatrixWorldViewProjection;
float4x4 MatrixWorld : MatrixWorld;
float4 EyePosition : EyePosition;
float4 BumpTexCoordDispl1 : BumpTexCoordDispl1;
float4 BumpTexCoordDispl2 : BumpTexCoordDispl2;
float4 BumpTexCoordDispl3 : BumpTexCoordDispl3;
float BumpTexCoordTile : BumpTexCoordTile;
float ReflectIntensityPixel : ReflectIntensityPixel;
float4 ReflectShadeColor : ReflectShadeColor;
float FresnelPow : FresnelPow;
float4 ProjectionScale : ProjectionScale;
float4 ProjectionShift : ProjectionShift;
float4 FogColor : FogColor;
float FogDensity2 : FogDensity2;
float4 RefractShadeColor : RefractShadeColor;
#ifdef USE_REFRACTION_TEXTURE
float RefractIntensityPixel : RefractIntensityPixel;
float4 RefractFogColor : RefractFogColor;
float RefractAttenuation : RefractAttenuation;
#endif
#ifdef USE_SPECULAR_LIGHTSOURCE
float4 LightPosition : LightPosition;
float4 LightColor : LightColor;
float SpecularPower : SpecularPower;
float SpecularLevel : SpecularLevel;
#endif

sampler2D BumpSampler = sampler_state { Texture = <TextureBump>; };
samplerCUBE EnvironmentSampler = sampler_state { Texture = <TextureEnvironment>; };
sampler2D ReflectionSampler = sampler_state { Texture = <TextureReflection>; };
#ifdef USE_REFRACTION_TEXTURE
sampler2D DepthSampler = sampler_state { Texture = <TextureDepth>; };
sampler2D RefractionSampler = sampler_state { Texture = <TextureRefraction>; };
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
sampler2D SpecularSampler = sampler_state { Texture = <TextureSpecular>; };
#endif

struct WaterVertex
{
    float4 position : POSITION;
    float4 screen : TEXCOORD0;
    float3 world : TEXCOORD1;
    float2 bump1 : TEXCOORD2;
    float2 bump2 : TEXCOORD3;
    float2 bump3 : TEXCOORD4;
};

WaterVertex WaterVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    WaterVertex output;
    output.position = mul(float4(position, 1), MatrixWorldViewProjection);
    output.screen = output.position;
    output.world = mul(float4(position, 1), MatrixWorld).xyz;
    float2 tiled = uv * BumpTexCoordTile;
    output.bump1 = (tiled + BumpTexCoordDispl1.xy) * 2;
    output.bump2 = (tiled + BumpTexCoordDispl2.xy) * 4;
    output.bump3 = (tiled + BumpTexCoordDispl3.xy) * 8;
    return output;
}

// The sum of the three layers, each mapped from [0, 1] to [-1, 1].
float3 BumpNormal(WaterVertex input)
{
    float3 sum = tex2D(BumpSampler, input.bump1).rgb + tex2D(BumpSampler, input.bump2).rgb +
                 tex2D(BumpSampler, input.bump3).rgb;
    return normalize(sum * 2 - 3);
}

float4 WaterPS(WaterVertex input) : COLOR0
{
    float3 n = BumpNormal(input);
    float3 m = normalize(n * float3(ReflectIntensityPixel, ReflectIntensityPixel, 1));

    float3 v = input.world - EyePosition.xyz;
    float d2 = dot(v, v);
    v = normalize(v);

    float3 r = reflect(v, m);
    float4 cube = texCUBE(EnvironmentSampler, float3(r.x, r.z, r.y));

    // Screen position in the targets, which see a wider field than the screen
    // by the projection scale; the targets' v axis runs downwards.
    float2 s = (input.screen.xy / input.screen.w + ProjectionShift.xy) * ProjectionScale.xy + 0.5;
    float2 screen = float2(s.x, -s.y);

    // The mirrored targets are drawn upside down (the mirror camera flips its
    // view), so they are read at s itself.
    float3 q = reflect(v, float3(0, 0, 1));
    float2 t = s + (r.xy - q.xy);
    float4 planar = tex2D(ReflectionSampler, t);
    float4 reflection = lerp(planar, cube, 1 - dot(v, r)) * ReflectShadeColor;

#ifdef USE_REFRACTION_TEXTURE
    float depth0 = tex2D(DepthSampler, screen).r;
    float2 offset = (refract(v, n, 0.01) - refract(v, float3(0, 0, 1), 0.01)).xy * RefractIntensityPixel * depth0;
    float2 moved = screen + offset;
    float depth1 = tex2D(DepthSampler, moved).r;
    float a = exp(-RefractAttenuation * max(depth0, depth1));
    float4 refraction = lerp(RefractFogColor, tex2D(RefractionSampler, moved), a) * RefractShadeColor;
#else
    float4 refraction = RefractShadeColor;
#endif

    float f = saturate(pow(1 - dot(m, -v), FresnelPow)) * 0.85741376962 + 0.14258623038;
    float4 water = lerp(refraction, reflection, f);

    float g = 1 / exp(d2 * FogDensity2);
    float4 result = lerp(FogColor, water, g);
#ifdef USE_SPECULAR_PLANAR_TEXTURE
    result += tex2D(SpecularSampler, t);
#endif
    return result;
}

#ifdef USE_SPECULAR_LIGHTSOURCE
float4 SpecularPS(WaterVertex input) : COLOR0
{
    float3 n = BumpNormal(input);
    float3 e = normalize(EyePosition.xyz - input.world);
    float3 l = normalize(input.world - LightPosition.xyz);
    float value = saturate(dot(reflect(l, n), e));
    return pow(abs(value), SpecularPower) * SpecularLevel * LightColor;
}
#endif

technique main
{
    pass p0
    {
        VertexShader = compile vs_1_1 WaterVS();
        PixelShader = compile ps_2_0 WaterPS();
        AlphaBlendEnable = FALSE;
        AlphaTestEnable = FALSE;
    }
#ifdef USE_SPECULAR_LIGHTSOURCE
    pass p1
    {
        VertexShader = compile vs_1_1 WaterVS();
        PixelShader = compile ps_2_0 SpecularPS();
        AlphaBlendEnable = TRUE;
        SrcBlend = One;
        DestBlend = One;
        AlphaTestEnable = FALSE;
    }
#endif
}
