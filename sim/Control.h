#pragma once

// Control channel for tests: a Unix stream socket that takes one command per line and answers
// "OK ..." or "ERR ...". Long answers end with a line "END".

#include <poll.h>

#include <functional>
#include <string>
#include <vector>

namespace calvora::sim {

class ControlServer {
  public:
    using Handler = std::function<std::string(const std::string& line)>;

    ~ControlServer();
    bool open(const std::string& path, Handler handler, std::string& error);
    void close();
    bool active() const { return m_listen >= 0; }

    void addPollFds(std::vector<pollfd>& fds) const;
    void onPoll(const std::vector<pollfd>& fds);

  private:
    struct Client {
        int fd;
        std::string input;
    };
    void accept();
    bool serve(Client& client);  // false when the client has gone

    int m_listen = -1;
    std::string m_path;
    Handler m_handler;
    std::vector<Client> m_clients;
};

}  // namespace calvora::sim
