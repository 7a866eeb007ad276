/*
 * Holds the fixed frame schedule the test generator simulates, as constant data without any code.
 * Each row gives a frame's slot, base cycle and repetition and points to a null-ended list of its
 * signal names; the lists are private to this file, while the table is shared. Including the
 * header matters for that: its extern declaration gives the const table external linkage, which a
 * const array would not have by itself. The header declares the table without a size, so other
 * files cannot take its length with sizeof and depend on the end mark in the last row.
 */
#include "xsimulator_table.h"

// A FlexRay backbone of a vehicle as the test generator simulates it: the
// chassis, powertrain, battery, driver-assistance and body controllers'
// static frames, most of them in every cycle of 5 ms, a few every second or
// fourth cycle. About 7,100 frames a second, as on a busy real bus.
namespace {

// A table row keeps only a pointer to its list, so the number of names is lost and the closing
// nullptr is the one sign of where the list stops. Lists differ in length, from one name to four,
// and a list without its nullptr would be read past its end.
const char *const Signals0[] = {"ESP_WhlSpd_FL", "ESP_WhlSpd_FR", "ESP_WhlSpd_RL", "ESP_WhlSpd_RR", nullptr};
const char *const Signals1[] = {"ESP_YawRate", "ESP_LatAccel", "ESP_LongAccel", nullptr};
const char *const Signals2[] = {"ESP_Active_UB", "ESP_Intervention", nullptr};
const char *const Signals3[] = {"EPS_SteerAngle", "EPS_SteerAngleSpeed", nullptr};
const char *const Signals4[] = {"EPS_Torque", "EPS_Fault_UB", nullptr};
const char *const Signals5[] = {"ENG_ActualTorque", "ENG_DriverReqTorque", nullptr};
const char *const Signals6[] = {"ENG_Speed", "ENG_IdleActive_UB", nullptr};
// The row using this list has base cycle 0 and repetition 2: the frame belongs to cycles 0, 2, 4
// and so on, which at 5 ms a cycle is one frame every 10 ms.
const char *const Signals7[] = {"ENG_CoolantTemp", "ENG_OilTemp", nullptr};
const char *const Signals8[] = {"TCU_ActualGear", "TCU_TargetGear", nullptr};
// Used with base cycle 1 and repetition 2, so this frame takes the odd cycles 1, 3, 5.
const char *const Signals9[] = {"TCU_ShiftActive_UB", nullptr};
const char *const Signals10[] = {"VCU_ReadyState", "VCU_AccelPedal", nullptr};
const char *const Signals11[] = {"VCU_TorqueReqFront", "VCU_TorqueReqRear", nullptr};
const char *const Signals12[] = {"BMS_PackVoltage", "BMS_PackCurrent", nullptr};
const char *const Signals13[] = {"BMS_StateOfCharge", "BMS_MaxCellTemp", nullptr};
const char *const Signals14[] = {"MCU_F_MotorSpeed", "MCU_F_MotorTorque", nullptr};
const char *const Signals15[] = {"MCU_R_MotorSpeed", "MCU_R_MotorTorque", nullptr};
const char *const Signals16[] = {"ADAS_Obj1_Distance", "ADAS_Obj1_RelSpeed", nullptr};
const char *const Signals17[] = {"ADAS_Obj2_Distance", "ADAS_Obj2_RelSpeed", nullptr};
const char *const Signals18[] = {"ACC_TargetAccel", "ACC_Active_UB", nullptr};
const char *const Signals19[] = {"LKA_SteerTorqueReq", "LKA_Active_UB", nullptr};
const char *const Signals20[] = {"BRK_MasterCylPressure", "BRK_PedalPressed_UB", nullptr};
const char *const Signals21[] = {"BRK_ParkBrakeState", nullptr};
const char *const Signals22[] = {"SUS_HeightFront", "SUS_HeightRear", nullptr};
const char *const Signals23[] = {"SUS_DampingMode", nullptr};
const char *const Signals24[] = {"GW_VehicleSpeed", "GW_Odometer", nullptr};
const char *const Signals25[] = {"GW_TimeSeconds", nullptr};
const char *const Signals26[] = {"GW_PowerMode", nullptr};
const char *const Signals27[] = {"BCM_LowBeam_UB", "BCM_HighBeam_UB", "BCM_TurnIndicator", nullptr};
const char *const Signals28[] = {"BCM_DoorOpenDriver_UB", "BCM_DoorOpenPass_UB", nullptr};
const char *const Signals29[] = {"CLU_DisplaySpeed", nullptr};
// Used with base cycle 2 and repetition 4: cycles 2, 6, 10, one frame every 20 ms. GW_Time_01 also
// repeats every fourth cycle but starts at 0, so the two never fall into the same cycle.
const char *const Signals30[] = {"HVAC_CabinTemp", nullptr};
const char *const Signals31[] = {"SRS_CrashDetected_UB", nullptr};
const char *const Signals32[] = {"EPB_Applied_UB", nullptr};
const char *const Signals33[] = {"CHG_PlugState", nullptr};
const char *const Signals34[] = {"DCDC_OutputVoltage", nullptr};
const char *const Signals35[] = {"TPMS_PressureFL", nullptr};
const char *const Signals36[] = {"ACU_VertAccel", nullptr};
const char *const Signals37[] = {"RDR_F_Blocked_UB", nullptr};
const char *const Signals38[] = {"CAM_F_Availability", nullptr};
const char *const Signals39[] = {"GW_AliveCounter", nullptr};
const char *const NoSignals[] = {nullptr};

} // namespace

// 32 rows repeat every cycle, 6 every second and 2 every fourth; at 200 cycles a second that makes
// 32 * 200 + 6 * 100 + 2 * 50 = 7,100 frames. In each frame row the base cycle is below the
// repetition, and no slot id occurs twice, so the rows stay distinct under the generator's key of
// slot id, base cycle and repetition. New rows go above the end row, whose repetition of 0 fits no
// frame. Its list, NoSignals, holds just the null entry, so a walk over the names stops at once
// there too.
const XSimulatorBuiltInFrame XSimulatorBuiltInTable[] = {
    {"ESP_WheelSpeeds_01", 0x010, 0, 1, 1, 0, 0x0020, 0, Signals0, 0},
    {"ESP_VehicleDynamics_01", 0x011, 0, 1, 1, 0, 0x0020, 0, Signals1, 0},
    {"ESP_Status_01", 0x012, 0, 1, 1, 0, 0x0020, 0, Signals2, 0},
    {"EPS_SteeringAngle_01", 0x014, 0, 1, 1, 0, 0x0020, 0, Signals3, 0},
    {"EPS_Status_01", 0x015, 0, 1, 1, 0, 0x0020, 0, Signals4, 0},
    {"ENG_Torque_01", 0x018, 0, 1, 1, 0, 0x0020, 0, Signals5, 0},
    {"ENG_Speed_01", 0x019, 0, 1, 1, 0, 0x0020, 0, Signals6, 0},
    {"ENG_Temperatures_01", 0x01A, 0, 2, 1, 0, 0x0020, 0, Signals7, 0},
    {"TCU_Gear_01", 0x01C, 0, 1, 1, 0, 0x0020, 0, Signals8, 0},
    {"TCU_Status_01", 0x01D, 1, 2, 1, 0, 0x0020, 0, Signals9, 0},
    {"VCU_Powertrain_01", 0x020, 0, 1, 1, 0, 0x0020, 0, Signals10, 0},
    {"VCU_TorqueRequest_01", 0x021, 0, 1, 1, 0, 0x0020, 0, Signals11, 0},
    {"BMS_Pack_01", 0x024, 0, 1, 1, 0, 0x0020, 0, Signals12, 0},
    {"BMS_State_01", 0x025, 0, 2, 1, 0, 0x0020, 0, Signals13, 0},
    {"MCU_Front_01", 0x028, 0, 1, 1, 0, 0x0020, 0, Signals14, 0},
    {"MCU_Rear_01", 0x029, 0, 1, 1, 0, 0x0020, 0, Signals15, 0},
    {"ADAS_ObjectList_01", 0x02C, 0, 1, 1, 0, 0x0020, 0, Signals16, 0},
    {"ADAS_ObjectList_02", 0x02D, 0, 1, 1, 0, 0x0020, 0, Signals17, 0},
    {"ADAS_ACC_Request_01", 0x02E, 0, 1, 1, 0, 0x0020, 0, Signals18, 0},
    {"ADAS_LKA_Request_01", 0x02F, 0, 1, 1, 0, 0x0020, 0, Signals19, 0},
    {"BRK_Pressure_01", 0x030, 0, 1, 1, 0, 0x0020, 0, Signals20, 0},
    {"BRK_Status_01", 0x031, 0, 1, 1, 0, 0x0020, 0, Signals21, 0},
    {"SUS_Height_01", 0x034, 0, 1, 1, 0, 0x0020, 0, Signals22, 0},
    {"SUS_Damping_01", 0x035, 1, 2, 1, 0, 0x0020, 0, Signals23, 0},
    {"GW_VehicleSpeed_01", 0x038, 0, 1, 1, 0, 0x0020, 0, Signals24, 0},
    {"GW_Time_01", 0x039, 0, 4, 1, 0, 0x0020, 0, Signals25, 0},
    {"GW_PowerMode_01", 0x03A, 0, 1, 1, 0, 0x0020, 0, Signals26, 0},
    {"BCM_Lights_01", 0x03C, 0, 1, 1, 0, 0x0020, 0, Signals27, 0},
    {"BCM_Doors_01", 0x03D, 0, 1, 1, 0, 0x0020, 0, Signals28, 0},
    {"CLU_Display_01", 0x040, 0, 1, 1, 0, 0x0020, 0, Signals29, 0},
    {"HVAC_Status_01", 0x041, 2, 4, 1, 0, 0x0020, 0, Signals30, 0},
    {"SRS_Status_01", 0x044, 0, 1, 1, 0, 0x0020, 0, Signals31, 0},
    {"EPB_Status_01", 0x045, 0, 1, 1, 0, 0x0020, 0, Signals32, 0},
    {"CHG_Status_01", 0x048, 1, 2, 1, 0, 0x0020, 0, Signals33, 0},
    {"DCDC_Status_01", 0x049, 0, 1, 1, 0, 0x0020, 0, Signals34, 0},
    {"TPMS_Pressures_01", 0x04C, 0, 2, 1, 0, 0x0020, 0, Signals35, 0},
    {"ACU_Accel_01", 0x050, 0, 1, 1, 0, 0x0020, 0, Signals36, 0},
    {"RDR_Front_Status_01", 0x054, 0, 1, 1, 0, 0x0020, 0, Signals37, 0},
    {"CAM_Front_Status_01", 0x055, 0, 1, 1, 0, 0x0020, 0, Signals38, 0},
    {"GW_Heartbeat_01", 0x058, 0, 1, 1, 0, 0x0020, 0, Signals39, 0},
    {"", 0, 0, 0, 1, 0, 0x0020, 0, NoSignals, 1},
};

