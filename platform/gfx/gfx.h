// The graphics device: the small part of a Direct3D 9 device that the engine draws
// with. Textures from PNG files, an offscreen render target, clear, textured or plain
// quads in a blend mode and a filter, the stretch of a target onto the back buffer,
// saving a target as a PNG file, present.
//
// Backends (one file each, chosen in CreateDevice):
//   sdl   SDL2's `opengl` renderer (batched geometry) on a window the framework owns,
//         where OpenGL runs on a graphics card;
//   soft  our own software renderer: headless into memory when there is no window (or
//         on a window's surface where OpenGL is missing or is itself a CPU
//         rasteriser); pictures are ARGB pixels in memory, and a frame allocates
//         nothing;
//   (both decode images when first drawn; the software one also ahead, when asked)
//   null  draws nothing and keeps no pixels: an image it loads is only its size, read
//         from the PNG header; it makes no render targets. The game still runs when
//         no renderer could be made, and tests and benchmarks boot in milliseconds.
// This header is free of SDL types: a window is handed over as an opaque pointer.
//
// Main thread only. The device owns nothing the caller holds: textures are owned by
// whoever loaded them (std::unique_ptr) and may outlive the device safely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace plat::gfx {

// The size of the game's picture.
constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 720;

// A vertex colour in memory order (red first), as the renderer consumes it.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};
// 32-bit ARGB (alpha in the top byte) to the vertex colour.
constexpr Rgba8 FromArgb(uint32_t argb) {
  return Rgba8{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
               static_cast<uint8_t>(argb >> 24)};
}

// Screen position in pixels (x right, y down), colour, texture coordinate (0..1).
struct Vertex {
  float x = 0, y = 0;
  Rgba8 color;
  float u = 0, v = 0;
};
static_assert(sizeof(Vertex) == 20);

struct Point {
  float x = 0, y = 0;
};

// A rectangle in texels or pixels: left and top inside, right and bottom outside.
struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Normal: source alpha over the destination. Additive: source colour × alpha added.
enum class BlendMode : uint8_t { Normal, Additive };
enum class Filter : uint8_t { Point, Linear };
enum class Backend : uint8_t { Null, Software, SdlWindow };

class Texture {
 public:
  virtual ~Texture() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  virtual Backend Kind() const = 0;
  virtual int BackBufferWidth() const = 0;
  virtual int BackBufferHeight() const = 0;

  // Textures. Each returns null with a reason in `error` (when given) on failure.
  // LoadTexture may read only the file's header (a file that is missing, not a regular
  // file or not a PNG fails at once) and decode the pixels when the texture is first
  // drawn; a file whose pixels turn out broken then draws nothing.
  virtual std::unique_ptr<Texture> LoadTexture(const std::filesystem::path& png, std::string* error = nullptr) = 0;
  // From `width` × `height` ARGB pixels, row by row.
  virtual std::unique_ptr<Texture> CreateTexture(int width, int height, const uint32_t* argb) = 0;
  // A texture that can be drawn into with SetRenderTarget and drawn from like any other.
  virtual std::unique_ptr<Texture> CreateRenderTarget(int width, int height) = 0;

  // Where drawing goes: a render target of this device, or null for the back buffer.
  virtual bool SetRenderTarget(Texture* target) = 0;
  virtual void Clear(uint32_t argb) = 0;

  // Draws `quadCount` quads of four vertices each (top left, top right, bottom left,
  // bottom right). A null texture draws plain colour. Quads arrive in batches; the
  // backend never keeps the pointer.
  virtual void DrawQuads(Texture* texture, BlendMode blend, Filter filter, const Vertex* vertices, int quadCount) = 0;

  // Copies the whole `source` target onto the current target, scaled into `dest`,
  // replacing what is there (no blending).
  virtual void StretchRect(Texture* source, const IntRect& dest, Filter filter) = 0;

  // Copies the picture last composed (the render target last stretched onto the back
  // buffer, whole, even when the back buffer is a smaller letter-box) onto `dest`, a
  // render target of this device, scaled to its size. False when nothing has been
  // composed yet or the copy fails; a device that keeps no pictures never captures.
  virtual bool CapturePicture(Texture* dest, Filter filter);

  // Asks for the top `rows` rows of `image` (one from LoadTexture) to be decoded ahead
  // of its first draw, a bounded slice of them at each Present, so that a screen about
  // to show does not stall its first frame decoding its pictures. Asked again, the
  // larger count stands; a draw that comes first decodes what it needs at once, and
  // no row is decoded twice either way. Nothing on a device that decodes otherwise.
  virtual void DecodeAhead(Texture* image, int rows);
  // How many of a texture's top rows hold its picture now: -1 on a device that does
  // not say.
  virtual int RowsDecoded(const Texture* texture) const;

  // Writes a render target (null: the back buffer, saved opaque) as a PNG file.
  virtual bool SavePng(Texture* target, const std::filesystem::path& file, std::string* error = nullptr) = 0;
  virtual void Present() = 0;

  // The current render states that the sprite and line objects draw with. They stand
  // for the blend and sampler states of the device and change only when set.
  void SetBlend(BlendMode mode) { blend_ = mode; }
  BlendMode Blend() const { return blend_; }
  void SetFilter(Filter filter) { filter_ = filter; }
  Filter CurrentFilter() const { return filter_; }

 private:
  BlendMode blend_ = BlendMode::Normal;
  Filter filter_ = Filter::Linear;
};

struct DeviceConfig {
  // An SDL_Window owned by the framework, or null: then the device draws headless
  // into an offscreen back buffer of the size below.
  void* window = nullptr;
  int width = kPictureWidth;
  int height = kPictureHeight;
  // Keep SDL's opengl renderer even where OpenGL turns out to be a CPU rasteriser
  // (benchmarks that measure it there); otherwise our renderer draws on such a window.
  bool keepSoftwareOpenGl = false;
  // False: the window goes straight to our renderer, its OpenGL never loaded here (the
  // caller has refused it already, from a check run in a child process).
  bool offerOpenGl = true;
};

// The first backend that starts, in this order: a renderer on the given window
// (opengl, then software), the headless software renderer, the null device. A backend
// that fails or is passed over is logged with the reason and the next is tried, so
// this never returns null.
std::unique_ptr<Device> CreateDevice(const DeviceConfig& config);
std::unique_ptr<Device> CreateNullDevice();

// Whether GL_RENDERER names a rasteriser that runs on the CPU (Mesa's llvmpipe,
// softpipe and swrast, Windows' GDI one): SDL's opengl renderer on it is several times
// slower than our software renderer.
bool IsCpuRasteriser(std::string_view glRenderer);
// The GL_RENDERER of SDL's opengl renderer on a hidden window of SDL's video driver
// (started here), made as CreateDevice makes it, into `answer` ("" when OpenGL does not
// say); false with the reason in `answer` when no such renderer starts. Meant for a
// process that ends straight after: the OpenGL libraries it loads are never unloaded.
bool ProbeOpenGlRenderer(std::string* answer);
// Width and height from a PNG file's header; false when the file is not a PNG.
bool ReadPngSize(const std::filesystem::path& png, int* width, int* height);
// A texture that is only a size, as the null device's images are (devices of tests
// that keep no pixels make theirs with it too).
std::unique_ptr<Texture> CreateSizeOnlyTexture(int width, int height);

// The device the framework created, for the few calls that fetch it themselves
// instead of taking it as an argument. Null until the framework sets it; the framework
// clears it before destroying the device.
Device* SharedDevice();
void SetSharedDevice(Device* device);

}  // namespace plat::gfx
