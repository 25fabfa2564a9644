#include "mqtt/broker_url.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo_mqtt {
namespace {

TEST(GatewayBrokerUrl, SchemeHostAndPort) {
  const struct {
    const char* text;
    bool tls;
    const char* host;
    int port;
  } rows[] = {
      {"mqtt://broker", false, "broker", 1883},
      {"mqtts://broker", true, "broker", 8883},
      {"mqtt://10.0.0.5:1884", false, "10.0.0.5", 1884},
      {"mqtts://broker.site:8884/", true, "broker.site", 8884},  // One trailing "/" is allowed.
      {"mqtt://[::1]", false, "::1", 1883},
      {"mqtts://[fe80::1]:1", true, "fe80::1", 1},
      {"mqtt://h:65535", false, "h", 65535},
  };
  for (const auto& row : rows) {
    std::string why;
    const auto url = ParseBrokerUrl(row.text, &why);
    ASSERT_TRUE(url) << row.text << ": " << why;
    EXPECT_EQ(url->tls, row.tls) << row.text;
    EXPECT_EQ(url->host, row.host) << row.text;
    EXPECT_EQ(url->port, row.port) << row.text;
  }
}

TEST(GatewayBrokerUrl, RefusesWithAReason) {
  const struct {
    const char* text;
    const char* why;
  } rows[] = {
      {"http://broker", "\"http://broker\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"broker:1883", "\"broker:1883\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"mqtt://gw:secret@broker", "has a user in it: put it in username, and the password in password_file"},
      {"mqtt://broker/site", "has a path; the url is mqtt://HOST[:PORT]"},
      {"mqtt://[::1", "has \"[\" without \"]\""},
      {"mqtt://[::1]1883", "has characters after \"]\""},
      {"mqtt://[::1]:", "has \":\" but no port"},
      {"mqtt://broker:", "has \":\" but no port"},
      {"mqtt://", "has no host"},
      {"mqtt://:1883", "has no host"},
      {"mqtt://[]", "has no host"},
      {"mqtt://broker:0", "port \"0\" is not 1-65535"},
      {"mqtt://broker:65536", "port \"65536\" is not 1-65535"},
      {"mqtt://broker:18x3", "port \"18x3\" is not 1-65535"},
      {"mqtt://broker:-1", "port \"-1\" is not 1-65535"},
  };
  for (const auto& row : rows) {
    std::string why;
    EXPECT_FALSE(ParseBrokerUrl(row.text, &why)) << row.text;
    EXPECT_EQ(why, row.why) << row.text;
  }
}

}  // namespace
}  // namespace kelvo_mqtt
