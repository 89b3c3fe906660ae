# Homebrew formula for quillow. A maintainer fills in the release tarball's URL and checksum
# (`shasum -a 256 quillow-X.Y.Z.tar.gz`), e.g. the one `cpack --config CPackSourceConfig.cmake`
# makes, and puts the formula in a tap:
#   brew install --build-from-source ./quillow.rb
class Quillow < Formula
  desc "Drive Safari from other programs: one action per run, one JSON result"
  homepage "https://REPLACE-WITH-THE-PROJECT-PAGE"
  url "https://REPLACE-WITH-THE-RELEASE-URL/quillow-0.1.0.tar.gz"
  sha256 "REPLACE-WITH-THE-SHA-256-OF-THE-TARBALL"

  depends_on "cmake" => :build
  depends_on "ninja" => :build
  depends_on "nlohmann-json" => :build
  depends_on "pkg-config" => :build
  depends_on "utf8proc"
  # render-symbol's symbol palettes arrived in macOS 12.
  depends_on macos: :monterey

  def install
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja", "-DQUILLOW_TESTS=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    # A malformed command line fails before quillow looks for the browser or the permission.
    assert_equal "quillow: usage\n", shell_output("#{bin}/quillow 2>&1", 64)
    # render-symbol needs neither.
    assert_equal "{}\n", shell_output("#{bin}/quillow render-symbol star.fill #{testpath}/star.png --size 32")
    assert_predicate testpath/"star.png", :exist?
  end
end
