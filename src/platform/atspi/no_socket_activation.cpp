// libdbus's archive refers to systemd's socket activation, which only a bus server uses: quillow
// is a client and never listens, so these answer "no sockets passed" without libsystemd.
extern "C" {

int sd_listen_fds(int /*unsetEnvironment*/) { return 0; }

int sd_is_socket(int /*fd*/, int /*family*/, int /*type*/, int /*listening*/) { return 0; }

}  // extern "C"
