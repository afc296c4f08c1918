// A sign command for the Windows packer under Wine, which cannot wait for a
// Unix program such as osslsigncode: it hands back what osslsigncode made of
// the same file for the Linux packer. The Linux packer's command recorded
// each file it was given as RECORDED\N.in and the signed file as N.out; given
// a file with the bytes of some N.in, this writes N.out to OUT. A file that
// was never recorded (the packers wrote different bytes) fails.
//   replay-signer RECORDED IN OUT
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool read(const std::wstring& path, std::string& bytes) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const std::wstring recorded = argv[1];
    std::string given;
    if (!read(argv[2], given)) {
        std::fprintf(stderr, "cannot read the file to sign\n");
        return 1;
    }
    for (int n = 0;; ++n) {
        std::string in, out;
        if (!read(recorded + L"\\" + std::to_wstring(n) + L".in", in)) break;
        if (in != given || !read(recorded + L"\\" + std::to_wstring(n) + L".out", out)) continue;
        std::ofstream signedFile(argv[3], std::ios::binary);
        signedFile.write(out.data(), static_cast<std::streamsize>(out.size()));
        return signedFile ? 0 : 1;
    }
    std::fprintf(stderr, "no recorded signing of a file with these bytes\n");
    return 1;
}
