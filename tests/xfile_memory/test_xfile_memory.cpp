// What a hostile .x file costs in heap, counted by this program's own operator new: a file many
// times larger than the bound, whose counts or compressed size claim far more than it holds,
// must be refused within the bound, as the reader holds neither the file nor its inflated form.
#include "support/mszip_writer.hpp"
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/xfile/xfile.hpp>

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

namespace {

std::atomic<std::size_t> liveBytes{0}, peakBytes{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t live = liveBytes += malloc_usable_size(p);
    for (std::size_t peak = peakBytes; live > peak && !peakBytes.compare_exchange_weak(peak, live);)
        ;
    return p;
}

void uncounted(void* p) noexcept {
    if (!p) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}

} // namespace

void* operator new(std::size_t n) {
    return counted(n);
}
void* operator new[](std::size_t n) {
    return counted(n);
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete[](void* p) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    uncounted(p);
}

namespace kelpa::d3d {
namespace {

// Each file is this large; the heap a load may take beyond what it had, a small part of it.
constexpr std::size_t kFileBytes = std::size_t{16} << 20;
constexpr std::size_t kBoundBytes = std::size_t{4} << 20;

std::string filled(std::string head, char with = ' ') {
    head.resize(kFileBytes, with);
    return head;
}

std::string polygonClaimingMoreThanAMeshMayHave() {
    std::string s = "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 8000000;";
    while (s.size() + 2 < kFileBytes)
        s += "0,";
    return s;
}

struct Hostile {
    const char* name;
    std::string bytes;
    const char* reason;
};

std::vector<Hostile> hostileFiles() {
    const std::string h = "xof 0302txt 0032\n";
    const std::string tri = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";
    const std::vector<uint8_t> packed = testing::mszipBytes(filled(h), "tzip", 32768, 1);
    return {
        {"a polygon of more corners than a mesh may have triangles",
         polygonClaimingMoreThanAMeshMayHave(), "triangles a mesh may have"},
        {"vertices claimed over spaces", filled(h + "Mesh { 2000000;"), "number expected"},
        {"faces claimed over spaces", filled(h + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1500000;"),
         "integer expected"},
        {"normals claimed over spaces", filled(h + tri + " MeshNormals { 2000000;"),
         "number expected"},
        {"a name as long as the file", filled(h + "Mesh ", 'n'), "longer than the"},
        {"a compressed file of spaces", std::string(packed.begin(), packed.end()),
         "no faces in file"},
    };
}

TEST(XFileMemory, HostileFilesAreRefusedWithinABoundFarBelowTheirSize) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelpa-xfile-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const Hostile& h : hostileFiles()) {
        SCOPED_TRACE(h.name);
        const std::string path = (dir / "hostile.x").string();
        std::ofstream(path, std::ios::binary)
            .write(h.bytes.data(), static_cast<std::streamsize>(h.bytes.size()));
        const std::size_t before = liveBytes;
        peakBytes = before;
        std::string reason = "loaded";
        try {
            loadXFile(path);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), hrInvalidData);
            reason = e.what();
        }
        const std::size_t grew = peakBytes - before;
        EXPECT_NE(reason.find(h.reason), std::string::npos) << reason;
        EXPECT_LE(grew, kBoundBytes) << "a file of " << h.bytes.size() << " bytes";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kelpa::d3d
