# Checks the Homebrew formula where Homebrew is not available:
#   ruby formula_test.rb FORMULA CMAKE BUILD_DIR VERSION LICENSE
# The formula must parse, carry the fields that `brew audit --strict` asks for (with its
# placeholders plainly marked for the maintainer), name the project's version and licence, and
# its own `test do` block must pass when run, as `brew test` would, against the build installed
# into a temporary prefix. The few parts of Homebrew's formula language that the formula uses are
# stood in for below.
require "open3"
require "pathname"
require "rbconfig"
require "tmpdir"

formula_file, cmake, build, expected_version, expected_license = ARGV
abort "usage: ruby formula_test.rb FORMULA CMAKE BUILD_DIR VERSION LICENSE" unless expected_license

$failures = 0
def check(description, ok, detail = nil)
  if ok
    puts "ok: #{description}"
  else
    puts "FAIL: #{description}#{detail ? "\n  #{detail}" : ""}"
    $failures += 1
  end
end

class Formula
  class AssertionFailed < StandardError; end

  class << self
    attr_reader :test_block

    def fields
      @fields ||= {}
    end

    %i[desc homepage url sha256 license].each do |name|
      define_method(name) { |value| fields[name] = value }
    end

    def depends_on(*) end

    def test(&block)
      @test_block = block
    end

    def inherited(subclass)
      super
      $formula_class = subclass
    end
  end

  attr_reader :prefix, :testpath

  def initialize(prefix, testpath)
    @prefix = Pathname(prefix)
    @testpath = Pathname(testpath)
  end

  def bin
    prefix/"bin"
  end

  def man1
    prefix/"share/man/man1"
  end

  # As Homebrew's: taken from the url.
  def version
    self.class.fields[:url][/-(\d[\w.]*)\.tar\.gz\z/, 1]
  end

  # As Homebrew's: the command's standard output, after checking its exit status.
  def shell_output(command, expected_status = 0)
    output, status = Open3.capture2("/bin/sh", "-c", command)
    assert_equal expected_status, status.exitstatus, "exit status of #{command}"
    output
  end

  def assert_equal(expected, actual, what = "value")
    raise AssertionFailed, "#{what}: expected #{expected.inspect}, got #{actual.inspect}" unless expected == actual
  end

  def assert_match(pattern, text)
    found = pattern.is_a?(Regexp) ? pattern.match?(text) : text.include?(pattern)
    raise AssertionFailed, "#{pattern.inspect} not found" unless found
  end
end

syntax, status = Open3.capture2e(RbConfig.ruby, "-c", formula_file)
check "ruby -c: the formula parses", status.success?, syntax.strip
exit 1 unless status.success?

load formula_file
fields = $formula_class.fields
desc = fields[:desc].to_s
check "desc: present, under 80 characters", !desc.empty? && desc.length < 80, desc
check "desc: no article, name or full stop", desc !~ /\A(a|an|the|quillow)\b/i && !desc.end_with?("."), desc
check "license: #{expected_license}", fields[:license] == expected_license, fields[:license].inspect
check "homepage: a marked placeholder", fields[:homepage].to_s.match?(%r{\Ahttps://REPLACE-WITH-}), fields[:homepage]
check "url: a marked placeholder for quillow-#{expected_version}.tar.gz",
      fields[:url].to_s.match?(%r{\Ahttps://REPLACE-WITH-.*/quillow-#{Regexp.escape(expected_version)}\.tar\.gz\z}),
      fields[:url]
check "sha256: a marked placeholder", fields[:sha256].to_s.start_with?("REPLACE-WITH-"), fields[:sha256]
check "a test block", !$formula_class.test_block.nil?

Dir.mktmpdir("quillow-formula-") do |work|
  prefix = File.join(work, "prefix")
  testpath = File.join(work, "test")
  Dir.mkdir(testpath)
  log, status = Open3.capture2e(cmake, "--install", build, "--prefix", prefix)
  check "cmake --install into a temporary prefix", status.success?, log
  formula = $formula_class.new(prefix, testpath)
  begin
    Dir.chdir(testpath) { formula.instance_eval(&$formula_class.test_block) }
    check "the test block passes", true
  rescue Formula::AssertionFailed, SystemCallError => e
    check "the test block passes", false, e.message
  end
end

puts "#{$failures} failed"
exit($failures.zero? ? 0 : 1)
