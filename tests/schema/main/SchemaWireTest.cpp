/*
 * Encodes messages through the generated setters and has protoc decode the bytes twice, once by
 * number alone and once by the schema's names. The builder functions each fill one message, the
 * table in the test pairs them with two expected texts, and the loop at the end runs the
 * comparison. Numbers guard the wire format, names guard the .proto files, so a renumbered field
 * or a renamed value fails in at least one of them. An edit to a builder needs the matching edit
 * in both texts.
 */
#include "SchemaSupport.h"

#include "schema/configd_public_ipc.pb.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "schema/mac_gui_config.pb.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace SchemaTest;

// Uses the partial call so that a builder may leave required fields unset.
std::string bytesOf(const google::protobuf::Message &message)
{
    std::string bytes;
    EXPECT_TRUE(message.SerializePartialToString(&bytes));
    return bytes;
}

vk::Configd2PublicMessage configNotification()
{
    vk::Configd2PublicMessage message;
    message.set_tag(vk::Configd2PublicMessage::CONFIG_NOTIFICATION);
    auto *config = message.mutable_config();
    // The app is set before the extension but appears after it in the expected text, because
    // serialization follows field numbers: 100 comes before 1000, whatever the order of the
    // setters.
    config->set_app(vk::APP_MAC_GUI);
    auto *gui = config->MutableExtension(vk::mac_gui_config);
    gui->set_exe_path("/Applications/Velka.app");
    gui->set_log_level(vk::LOG_LEVEL_NOTICE);
    gui->mutable_log()->set_type(vk::Log::FILE);
    gui->mutable_log()->set_path("/tmp/velka.log");
    gui->set_on_known_virus(vk::FILE_ACTION_CURE);
    gui->set_on_incurable(vk::FILE_ACTION_QUARANTINE);
    // Repeated entries keep the order in which they were added, and the expected texts rely on
    // "/a" coming before "/b".
    gui->mutable_excluded_path()->add_path("/a");
    gui->mutable_excluded_path()->add_path("/b");
    gui->set_check_archives(true);
    gui->set_scan_timeout(30000);
    message.set_config_revision(7);
    message.mutable_error()->set_code(vk::EC_INVALID_OPERATION);
    message.mutable_error()->set_what("refused");
    return message;
}

fc::ClientMessage startScan()
{
    fc::ClientMessage message;
    message.set_tag(fc::ClientMessage::START_SCAN_REQUEST);
    message.set_serial(3);
    auto *request = message.mutable_scan_request();
    request->add_included_path("/Users/a");
    // The length 11 covers the nine characters of "/Volumes/" and the two octets after it, which
    // protoc prints in octal as \377\376.
    request->add_included_path(std::string("/Volumes/\xff\xfe", 11)); // not UTF-8
    request->add_excluded_path("/Volumes");
    request->set_origin(vk::APP_MAC_GUI);
    request->set_origin_pid(4242);
    request->mutable_actions()->set_on_adware(vk::FILE_ACTION_DELETE);
    request->mutable_actions()->set_cure_boot(true);
    // An explicitly set zero is still written, as "30: 0", since proto2 tracks presence separately
    // from the value. The receiver can thus tell a chosen 0 from a field left out.
    request->set_scan_timeout_ms(0);
    // Eight is also the default of this field, yet it appears as "41: 8": setting a field to its
    // default does not suppress it.
    request->set_archive_max_level(8);
    // The length is needed because the token starts with a zero byte; without it the string would
    // be empty.
    message.set_token(std::string("\0tok", 4));
    return message;
}

vk::Public2ConfigdMessage answer()
{
    vk::Public2ConfigdMessage message;
    message.set_tag(vk::Public2ConfigdMessage::ANSWER_TO_QUESTION_REQUEST);
    auto *answer = message.mutable_answer();
    answer->set_serial(17);
    answer->set_origin(vk::APP_MAC_GUI);
    // Calling the mutable accessor is enough to select this action although nothing is filled in.
    // It is encoded as a member of length zero, which the raw decoder shows as an empty string and
    // the named decoder as an empty block.
    answer->mutable_action()->mutable_block_as_blacklist();
    return message;
}

vk::Configd2PublicMessage incidents()
{
    vk::Configd2PublicMessage message;
    message.set_tag(vk::Configd2PublicMessage::INCIDENTS_NOTIFICATION);
    auto *incident = message.add_incident();
    incident->set_origin(vk::APP_MAC_FIREWALL);
    incident->set_origin_pid(55);
    // OUTPUT becomes 2 in the raw text, and the protocol set below becomes 4. Such enum numbers
    // are visible only there, the named text showing the identifiers.
    incident->mutable_connection()->set_divert(vk::Connection::OUTPUT);
    incident->mutable_connection()->mutable_dst_endpoint()->set_address("10.0.0.1");
    incident->mutable_connection()->mutable_dst_endpoint()->set_port(443);
    incident->mutable_connection()->set_protocol(vk::HTTP);
    auto *block = incident->mutable_http_block();
    block->set_url("http://casino.example/");
    block->set_direction(vk::HttpBlock::REQUEST);
    block->set_bytes_passed_over(0);
    // The category is a member of the block's reason oneof, so setting a report after it would
    // remove the "10: 6" line.
    block->set_category(vk::UC_GAMBLING);
    return message;
}

fc::ServerMessage scanInfo()
{
    fc::ServerMessage message;
    message.set_tag(fc::ServerMessage::SCAN_INFO_NOTIFICATION);
    auto *info = message.add_info();
    info->set_task_id(5);
    info->set_state(fc::SCAN_STATE_FINISHED);
    info->mutable_result()->set_stop_time(1700000000);
    // EC_OK has the number 0 and is written as "2: 0", so a finished scan states its success
    // explicitly.
    info->mutable_result()->set_final_status(vk::EC_OK);
    info->mutable_progress()->set_traverse_done(true);
    info->mutable_progress()->set_files_to_scan(10);
    info->mutable_progress()->set_files_scanned(10);
    auto *threat = info->add_threat();
    threat->set_threat_id(1);
    threat->set_detection_time(1700000001);
    auto *report = threat->mutable_report();
    report->set_object("/Users/a/archive.zip");
    auto *item = report->add_item();
    item->set_object("eicar.com");
    auto *virus = item->add_virus();
    virus->set_type(vk::SE_KNOWN_VIRUS);
    virus->set_name("EICAR Test File");
    // False is written as "8: 0" for the same reason as the other explicit zeros: the field was
    // set.
    item->set_cured(false);
    // Set after the item but expected before it, as the error is field 7 and the item field 20.
    report->set_error(vk::SE_PASSWORD_PROTECTED);
    threat->mutable_stat()->set_dev(16777220);
    threat->mutable_stat()->set_ino(99);
    threat->set_origin(vk::APP_FILE_CHECK);
    threat->set_origin_pid(77);
    auto *operation = threat->add_history();
    // The history records a cure attempt (1) whose result is 43, so the action and its outcome are
    // checked as separate fields.
    operation->set_action(vk::FILE_ACTION_CURE);
    operation->set_action_time(1700000002);
    operation->set_result(vk::EC_CAN_NOT_BE_CURED);
    return message;
}

struct Decoded {
    // Kept as a function so that the message is built and encoded inside the loop, where a failure
    // is reported with the type's name.
    std::function<std::string()> encode;
    std::string type;
    // Has to include the file that declares an extension. Without mac_gui_config.proto, protoc
    // could not print the name [vk.mac_gui_config] and would show field 100 by number.
    QStringList files;
    std::string raw;  // field numbers, as the tables give them
    std::string text; // field and value names
};

// Messages built and encoded with the generated code, decoded by protoc: by
// number alone, and by the schema's names.
TEST(SchemaWire, EncodedMessagesDecodeFieldForFieldWithAnIndependentDecoder)
{
    // Wraps builders with different return types into one callable signature; bytesOf accepts them
    // all through the common Message base.
    const auto encoded = [](auto build) { return [build] { return bytesOf(build()); }; };
    // Without a schema, protoc prints a length-delimited value as a group if its bytes parse as a
    // message, and as a string otherwise. "/a" stays a string because its first byte, 0x2f, is 5 *
    // 8 + 7 and wire type 7 does not exist. Changing a sample string can therefore change the
    // shape of the raw text, not just its content.
    const Decoded cases[] = {
        {
            encoded(&configNotification), "vk.Configd2PublicMessage", {"configd_public_ipc.proto", "mac_gui_config.proto"},
            R"(1: 22
21 {
  100 {
    1: "/Applications/Velka.app"
    2: 3
    3 {
      1: 2
      10: "/tmp/velka.log"
    }
    10: 1
    11: 2
    20 {
      1: "/a"
      1: "/b"
    }
    31: 1
    32: 30000
  }
  1000: 100
}
22: 7
200 {
  1: 61
  2: "refused"
}
)",
            R"(tag: CONFIG_NOTIFICATION
config {
  [vk.mac_gui_config] {
    exe_path: "/Applications/Velka.app"
    log_level: LOG_LEVEL_NOTICE
    log {
      type: FILE
      path: "/tmp/velka.log"
    }
    on_known_virus: FILE_ACTION_CURE
    on_incurable: FILE_ACTION_QUARANTINE
    excluded_path {
      path: "/a"
      path: "/b"
    }
    check_archives: true
    scan_timeout: 30000
  }
  app: APP_MAC_GUI
}
config_revision: 7
error {
  code: EC_INVALID_OPERATION
  what: "refused"
}
)",
        },
        {
            encoded(&startScan), "fc.ClientMessage", {"fcheck_client_ipc.proto"},
            R"(1: 1
2: 3
3 {
  1: "/Users/a"
  1: "/Volumes/\377\376"
  2: "/Volumes"
  10: 100
  11: 4242
  20 {
    4: 3
    9: 1
  }
  30: 0
  41: 8
}
7: "\000tok"
)",
            R"(tag: START_SCAN_REQUEST
serial: 3
scan_request {
  included_path: "/Users/a"
  included_path: "/Volumes/\377\376"
  excluded_path: "/Volumes"
  origin: APP_MAC_GUI
  origin_pid: 4242
  actions {
    on_adware: FILE_ACTION_DELETE
    cure_boot: true
  }
  scan_timeout_ms: 0
  archive_max_level: 8
}
token: "\000tok"
)",
        },
        {
            encoded(&answer), "vk.Public2ConfigdMessage", {"configd_public_ipc.proto"},
            R"(1: 150
130 {
  1: 17
  2: 100
  3 {
    3: ""
  }
}
)",
            R"(tag: ANSWER_TO_QUESTION_REQUEST
answer {
  serial: 17
  origin: APP_MAC_GUI
  action {
    block_as_blacklist {
    }
  }
}
)",
        },
        {
            encoded(&incidents), "vk.Configd2PublicMessage", {"configd_public_ipc.proto"},
            R"(1: 91
91 {
  1: 103
  2: 55
  4 {
    1: 2
    3 {
      1: "10.0.0.1"
      2: 443
    }
    5: 4
  }
  11 {
    1: "http://casino.example/"
    2: 1
    3: 0
    10: 6
  }
}
)",
            R"(tag: INCIDENTS_NOTIFICATION
incident {
  origin: APP_MAC_FIREWALL
  origin_pid: 55
  connection {
    divert: OUTPUT
    dst_endpoint {
      address: "10.0.0.1"
      port: 443
    }
    protocol: HTTP
  }
  http_block {
    url: "http://casino.example/"
    direction: REQUEST
    bytes_passed_over: 0
    category: UC_GAMBLING
  }
}
)",
        },
        {
            encoded(&scanInfo), "fc.ServerMessage", {"fcheck_client_ipc.proto"},
            R"(1: 3
4 {
  1: 5
  2: 3
  4 {
    1: 1700000000
    2: 0
  }
  5 {
    1: 1
    2: 10
    3: 10
  }
  8 {
    1: 1
    2: 1700000001
    3 {
      1: "/Users/a/archive.zip"
      7: 21
      20 {
        1: "eicar.com"
        6 {
          1: 1
          2: "EICAR Test File"
        }
        8: 0
      }
    }
    4 {
      1: 16777220
      2: 99
    }
    5: 3
    6: 77
    20 {
      1: 1
      2: 1700000002
      3: 43
    }
  }
}
)",
            R"(tag: SCAN_INFO_NOTIFICATION
info {
  task_id: 5
  state: SCAN_STATE_FINISHED
  result {
    stop_time: 1700000000
    final_status: EC_OK
  }
  progress {
    traverse_done: true
    files_to_scan: 10
    files_scanned: 10
  }
  threat {
    threat_id: 1
    detection_time: 1700000001
    report {
      object: "/Users/a/archive.zip"
      error: SE_PASSWORD_PROTECTED
      item {
        object: "eicar.com"
        virus {
          type: SE_KNOWN_VIRUS
          name: "EICAR Test File"
        }
        cured: false
      }
    }
    stat {
      dev: 16777220
      ino: 99
    }
    origin: APP_FILE_CHECK
    origin_pid: 77
    history {
      action: FILE_ACTION_CURE
      action_time: 1700000002
      result: EC_CAN_NOT_BE_CURED
    }
  }
}
)",
        },
    };
    for (const Decoded &expected : cases) {
        SCOPED_TRACE(expected.type);
        const std::string bytes = expected.encode();
        // The raw comparison uses decodeRaw and not the sorted form, so the order of the fields is
        // part of what is checked.
        EXPECT_EQ(decodeRaw(bytes), expected.raw);
        EXPECT_EQ(decode(expected.type, expected.files, bytes), expected.text);
    }
}

} // namespace
